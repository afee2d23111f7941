// The jobs a user can ask of the modern layer, one call each: link two forms, with the diagnostics
// and the transform the request asks for; and equate the new form's scores to an old form's. A
// front end (the qzlink command, the R package) converts its options or objects into a request,
// calls one entry point and hands the result to a writer or back to its caller: every step of the
// job, and every decision about the data, is taken here.
//
// Index base: zero-based (LinkModel.h).
// Module state: none. Safe to call from several threads at once.
#ifndef QZ_LINK_JOBS_H
#define QZ_LINK_JOBS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/CurvePlots.h"
#include "link/LinkModel.h"
#include "link/diagnostics/Diagnostics.h"
#include "link/equating/EquatingModel.h"

namespace qz {

// Why a job stopped short of what it was asked, when it did: a method whose coefficients it needs
// did not run or failed, or (equating) the conversion could not be made.
struct JobStop {
  enum class Kind { none, methodNotRun, methodFailed, equatingFailed };
  Kind kind = Kind::none;
  std::string message;  // what stopped the job and why, for a person; empty for none
  bool stopped() const { return kind != Kind::none; }
};

// A link of `input`: the methods, then what `diagnostics` asks for, then the transform.
struct LinkRequest {
  Settings settings;
  DiagnosticsRequest diagnostics;
  std::optional<Method> transform;  // carry every new-form item by this method's coefficients
  bool curves = false;              // the test characteristic curves a report plots
};

struct LinkJob {
  LinkResult link;
  DiagnosticsResult diagnostics;        // empty when the transform stopped the job
  ItemList carried;                     // the new form's items carried by the transform's method
  std::optional<TestCurvePlot> curves;  // when asked, unless the transform stopped the job
  JobStop stop;                         // the transform's method did not run or failed
};

// Links `input` as `request` asks, every fit and refit on `jobs` threads (the same bits for every
// count); the diagnostics report their phases through `progressFor`. A transform by a method that
// did not run or failed stops the job after the link, before the diagnostics.
LinkJob RunLinkJob(const LinkInput& input, const LinkRequest& request, std::int32_t jobs = 1,
                   const PhaseProgress& progressFor = {});

// The old form of an equating: its items given, or read from the sectioned file `name`.
struct OldForm {
  std::string name;                        // the file, or how the items given are called
  std::optional<std::vector<Item>> items;  // every old-form item; when absent, read from `name`
};

// An equating of the new form of `input`, carried by `method`'s coefficients, to `oldForm`.
struct EquateRequest {
  Settings settings;          // of the link whose coefficients carry the new form
  EquatingSettings equating;  // which equatings, and the synthetic population
  Method method = Method::stockingLord;
  bool jackknife = false;  // the linking error carried into the equivalents
  bool curves = false;     // the test characteristic curves a report plots
  OldForm oldForm;
};

struct EquateJob {
  LinkResult link;
  DiagnosticsResult diagnostics;              // the jackknife, when asked
  std::optional<TestCurvePlot> curves;        // when asked and the equating was made
  std::vector<InputProblem> oldFormProblems;  // the old form's errors and warnings, in line order
  bool oldFormRead = false;                   // false: the old form could not be read
  JobStop stop;                               // the method or the equating failed
  EquatingResult result;  // valid when the old form was read and nothing stopped the job
  bool equated() const { return oldFormRead && !stop.stopped(); }
};

// Equates as `request` asks, on `jobs` threads; the jackknife reports through `progressFor`.
EquateJob RunEquateJob(const LinkInput& input, const EquateRequest& request, std::int32_t jobs = 1,
                       const PhaseProgress& progressFor = {});

}  // namespace qz

#endif  // QZ_LINK_JOBS_H

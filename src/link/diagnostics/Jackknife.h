// Delete-one-item jackknife of the linking coefficients: every method that ran on the whole input
// is refitted with each common item left out in turn (same settings, so the same points, rules and
// Mean/Mean start of the subset), and SE = sqrt((n - 1)/n * sum_i (theta_(i) - theta_(.))^2) for
// the slope and for the intercept, over the n replicates that succeeded.
//
// Index base: zero-based; replicate i leaves out common item i.
// Module state: none.
#ifndef QZ_LINK_JACKKNIFE_H
#define QZ_LINK_JACKKNIFE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/LinkModel.h"
#include "link/ParallelRunner.h"

namespace qz {

// Fewer common items leave too few items in a replicate to link by.
constexpr std::int32_t kMinimumJackknifeItems = 3;

// One method's fit in one replicate.
struct ReplicateFit {
  MethodStatus status = MethodStatus::notRun;
  std::string reason;  // why it failed; empty when it ran
  double slope = 0.0;
  double intercept = 0.0;
};

struct JackknifeReplicate {
  std::int32_t leftOut = 0;  // index of the common item left out
  std::string itemName;
  std::array<ReplicateFit, kMethodCount> fits;  // indexed by Method
  const ReplicateFit& of(Method method) const { return fits[static_cast<int>(method)]; }
};

// One method's standard errors.
struct JackknifeEstimate {
  bool computed = false;    // false: the method did not run, or too few replicates succeeded
  std::string reason;       // why not computed
  std::int32_t used = 0;    // replicates that succeeded and enter the SEs
  std::int32_t failed = 0;  // replicates whose fit failed
  double slopeMean = 0.0;   // theta_(.) of the slope
  double interceptMean = 0.0;
  double slopeSe = 0.0;
  double interceptSe = 0.0;
};

struct JackknifeResult {
  bool available = false;  // false: fewer than kMinimumJackknifeItems common items
  std::string reason;
  std::vector<JackknifeReplicate> replicates;
  std::array<JackknifeEstimate, kMethodCount> estimates;  // indexed by Method
  const JackknifeEstimate& of(Method method) const { return estimates[static_cast<int>(method)]; }
};

// `input` without the common items at the indexes `items` (from linkItems and newCommon alike).
LinkInput WithoutCommonItems(const LinkInput& input, const std::vector<std::int32_t>& items);

// The jackknife of `full` (LinkForms(input, settings)), replicates run on `jobs` threads.
JackknifeResult Jackknife(const LinkInput& input, const Settings& settings, const LinkResult& full,
                          int jobs, const ProgressCallback& progress = {});

// sqrt((n - 1)/n * sum (x_i - mean)^2) over the n values; 0 for fewer than 2 values.
double JackknifeStandardError(const std::vector<double>& values, double& mean);

}  // namespace qz

#endif  // QZ_LINK_JACKKNIFE_H

// The result model of the modern layer: plain structs that a linking run is computed into and that
// every writer (text, JSON, CSV, HTML) and every binding reads. Nothing here computes or prints.
//
// Index base: every vector is zero-based; item i of LinkInput::linkItems and of
// LinkInput::newCommon is one common item on the two forms.
// Module state: none.
#ifndef QZ_LINK_LINKMODEL_H
#define QZ_LINK_LINKMODEL_H

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/Items.h"

namespace qz {

// A column of values, read-only once made, that copies share rather than duplicate: a million
// ability points are held once by the input, the plans of its fits and their results. It reads
// like a const std::vector<double>; it is made from a vector and converts to one (implicitly, so
// that a column is given and read where a vector was) for functions that take it.
class SharedValues {
 public:
  SharedValues() = default;
  SharedValues(std::vector<double> values)
      : values_(values.empty() ? nullptr
                               : std::make_shared<const std::vector<double>>(std::move(values))) {}
  SharedValues(std::initializer_list<double> values) : SharedValues(std::vector<double>(values)) {}

  const std::vector<double>& vector() const { return values_ ? *values_ : Empty(); }
  operator const std::vector<double>&() const { return vector(); }

  std::size_t size() const { return vector().size(); }
  bool empty() const { return vector().empty(); }
  const double* data() const { return vector().data(); }
  const double& operator[](std::size_t i) const { return vector()[i]; }
  std::vector<double>::const_iterator begin() const { return vector().begin(); }
  std::vector<double>::const_iterator end() const { return vector().end(); }
  const double& front() const { return vector().front(); }
  const double& back() const { return vector().back(); }

  friend bool operator==(const SharedValues& x, const SharedValues& y) {
    return x.vector() == y.vector();
  }
  friend bool operator!=(const SharedValues& x, const SharedValues& y) { return !(x == y); }

 private:
  static const std::vector<double>& Empty() {
    static const std::vector<double> empty;
    return empty;
  }
  std::shared_ptr<const std::vector<double>> values_;  // null when empty
};

// An ability section as the input gave it. `weights` is empty for a one-column section.
struct AbilitySection {
  bool present = false;
  SharedValues points;
  SharedValues weights;
  bool weighted() const { return !weights.empty(); }
};

// Where a warning or an error of the input stands. `line` counts from 1; 0 means the file as a
// whole.
struct InputProblem {
  enum class Severity { warning, error };
  InputProblem() = default;
  InputProblem(Severity problemSeverity, std::int32_t problemLine, std::string problemMessage,
               bool problemStopsClassicRun = false, std::string problemFile = {})
      : severity(problemSeverity),
        line(problemLine),
        message(std::move(problemMessage)),
        stopsClassicRun(problemStopsClassicRun),
        file(std::move(problemFile)) {}

  Severity severity = Severity::error;
  std::int32_t line = 0;
  std::string message;  // what is wrong and what to change
  // A warning on an input the reader reads but qz's computation stops on with its scaling error
  // (qzlink runs the methods it can; its --check fails on it).
  bool stopsClassicRun = false;
  std::string file;  // the file it stands in when an input has several; empty: the input itself
  // An error of qzlink's own rules on an input the classic reader reads (qz links it): an item
  // parameter out of its range, a link item given twice.
  bool classicReads = false;
};

// The kind of file a form's items were read from: an item table (ItemTable.h), the CSV of the mirt
// route, or the parameter file of BILOG-MG, PARSCALE, flexMIRT, IRTPRO or ICL.
enum class FormFormat : std::uint8_t { table, mirt, bilog, parscale, flexmirt, irtpro, icl };

// What the reading of one form assumed, for every output to state: its file's format, the scaling
// constant its slopes were on (put on the run's D on reading) and the models it inferred.
struct FormSource {
  std::string role;  // "new" or "old"
  std::string file;
  FormFormat format = FormFormat::table;
  double sourceD = 1.7;            // of the dichotomous items (of every item but ICL's polytomous)
  double polytomousSourceD = 1.7;  // of the polytomous items (ICL: always 1)
  bool sourceDGiven = false;       // the user's, not the format's default
  std::vector<std::string> assumptions;  // sentences: what was inferred or changed, with counts
};

// Everything a linking job reads, in file order.
struct LinkInput {
  std::string inputName;               // as the user gave it
  std::string newFormName;             // the new form's own file, when each form has one
  ItemList newItems;                   // $Item_Parameters, every item
  ItemList linkItems;                  // $Link_Item_Parameters: the old form's common items
  ItemList newCommon;                  // new form's namesake of each link item, same order
  AbilitySection newThetas;            // $Theta_Distribution (new scale)
  AbilitySection oldThetas;            // $Link_Theta_Distribution (old scale)
  std::vector<InputProblem> warnings;  // what the reading changed or skipped, with lines
  std::vector<FormSource> forms;       // forms read from item tables (new, old); none otherwise
};

// Methods in the classic slot order.
enum class Method { stockingLord = 0, haebara = 1, meanMean = 2, meanSigma = 3 };
constexpr int kMethodCount = 4;

// Which scale's points a characteristic-curve criterion compares the curves on.
enum class Direction { oldScale, newScale, symmetric };

// Where the ability points of a characteristic-curve fit came from.
enum class PointSource {
  none,        // a moment method, or a method that did not run
  given,       // the input's points and weights
  sampled,     // an equal-weight sample of the old scale's unweighted points (at most 200)
  binned,      // both distributions binned onto 50 bins over [-5, 5]
  quadrature,  // the default quadrature, on both scales
};

enum class MethodStatus { ran, notRun, failed };

// Options of one linking job. The defaults are the classic program's.
struct Settings {
  bool sdNm1 = false;  // standard deviations divide by N - 1
  double D = 1.7;      // scaling constant of the 3PL curve
  Direction haebaraDirection = Direction::symmetric;
  Direction stockingDirection = Direction::oldScale;
  bool classicPoints = false;          // no default quadrature: not run, 0
  std::int32_t quadraturePoints = 41;  // points of the default quadrature on [-4, 4]
  // Each scale's half of a characteristic-curve criterion divided by that scale's weight total
  // (Haebara: also by the number of category columns), as the R peers weigh them; false: the
  // weights as given, the classic criterion.
  bool perScaleWeights = false;
};

// Means and standard deviations of a, b, c (index 0, 1, 2) over the common items of one form.
struct Moments {
  std::array<double, 3> mean{};
  std::array<double, 3> sd{};
};

// One scale's points and weights as a characteristic-curve fit used them.
struct PointSet {
  SharedValues points;
  SharedValues weights;
};

// The outcome of one method.
struct MethodResult {
  Method method = Method::meanMean;
  MethodStatus status = MethodStatus::notRun;
  std::string reason;      // why it did not run, or why it failed; empty when it ran
  double slope = 0.0;      // A of theta_old = A theta_new + B; 0 when it did not run
  double intercept = 0.0;  // B
  // Characteristic-curve methods only:
  PointSource points = PointSource::none;
  std::int32_t nPoints = 0;  // points per scale in use (old scale for one-direction criteria)
  Direction direction = Direction::oldScale;
  PointSet oldScale;        // the old-scale points and weights in use (empty when not used)
  PointSet newScale;        // the new-scale points and weights in use (empty when not used)
  std::string pointsNote;   // what the point rules did to the input's points; empty: nothing
  double startSlope = 0.0;  // the starting point of the minimiser (Mean/Mean)
  double startIntercept = 0.0;
  // The minimiser returned (it ran, or failed at a result that is not finite): the next four
  // describe that result. False for a fit a fatal numeric report ended, which has none.
  bool fitReturned = false;
  double criterion = 0.0;          // criterion at (slope, intercept)
  double gradientIntercept = 0.0;  // dF/dB there
  double gradientSlope = 0.0;      // dF/dA there
  std::int32_t iterations = 0;     // minimiser iterations
};

// How many common items have one model and one number of categories.
struct ModelCount {
  ItemModel model = ItemModel::threePL;
  std::int32_t categories = 2;
  std::int32_t count = 0;
};

// A whole linking job.
struct LinkResult {
  std::string inputName;
  Settings settings;
  std::int32_t nCommon = 0;
  // The common items (as on the old form) by model and categories, in model order, then by
  // categories.
  std::vector<ModelCount> commonModels;
  Moments newForm;                                 // over newCommon
  Moments oldForm;                                 // over linkItems
  std::array<MethodResult, kMethodCount> methods;  // indexed by Method
  std::vector<InputProblem> warnings;              // the input's (LinkInput::warnings)

  // The result of `method`.
  const MethodResult& of(Method method) const { return methods[static_cast<int>(method)]; }
  MethodResult& of(Method method) { return methods[static_cast<int>(method)]; }
};

}  // namespace qz

#endif  // QZ_LINK_LINKMODEL_H

// The R binding's glue: converts R vectors to the modern layer's input structs, calls the reader,
// the linking engine and the transform, and converts their result structs back to R lists. It
// computes nothing itself; the R code shapes the lists into data frames and classed results.
//
// Index base: R vectors are handed over whole; row i of an R column is element i (zero-based here)
// of the matching vector of the structs. Line numbers of problems count from 1, as the reader's.
// Module state: none.
#include <Rcpp.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "link/Link.h"
#include "link/LinkModel.h"
#include "link/ReadInput.h"
#include "link/Transform.h"

namespace {

// Closes a stream opened by the glue on every path out of it.
struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using StreamHandle = std::unique_ptr<std::FILE, StreamCloser>;

// --- from R to the structs ----------------------------------------------------------------------

std::vector<qz::Item> ItemsOf(const Rcpp::CharacterVector& names, const Rcpp::NumericVector& a,
                              const Rcpp::NumericVector& b, const Rcpp::NumericVector& c) {
  std::vector<qz::Item> items(names.size());
  for (R_xlen_t i = 0; i < names.size(); ++i) {
    items[i].name = Rcpp::as<std::string>(names[i]);
    items[i].a = a[i];
    items[i].b = b[i];
    items[i].c = c[i];
  }
  return items;
}

// The new form's namesake of each link item: the first new-form item of the same name, as the
// classic reader matches them. Stops with the name of a link item that has none.
std::vector<qz::Item> CommonItemsOf(const std::vector<qz::Item>& newItems,
                                    const std::vector<qz::Item>& linkItems) {
  std::vector<qz::Item> common;
  common.reserve(linkItems.size());
  for (const qz::Item& link : linkItems) {
    std::size_t j = 0;
    while (j < newItems.size() && newItems[j].name != link.name) ++j;
    if (j == newItems.size()) {
      Rcpp::stop("link item '%s' of old_items has no namesake in new_items", link.name);
    }
    common.push_back(newItems[j]);
  }
  return common;
}

// An ability section from its points and weights; R's NULL points leave it absent, NULL weights
// make it a one-column section.
qz::AbilitySection SectionOf(const Rcpp::Nullable<Rcpp::NumericVector>& points,
                             const Rcpp::Nullable<Rcpp::NumericVector>& weights) {
  qz::AbilitySection section;
  if (points.isNull()) return section;
  section.present = true;
  section.points = Rcpp::as<std::vector<double>>(points.get());
  if (weights.isNotNull()) section.weights = Rcpp::as<std::vector<double>>(weights.get());
  return section;
}

qz::Direction DirectionOf(const std::string& name) {
  if (name == "old") return qz::Direction::oldScale;
  if (name == "new") return qz::Direction::newScale;
  if (name == "symmetric") return qz::Direction::symmetric;
  Rcpp::stop("unknown direction '%s'", name);
}

qz::Settings SettingsOf(const Rcpp::List& options) {
  qz::Settings settings;
  settings.sdNm1 = Rcpp::as<bool>(options["sd_nm1"]);
  settings.D = Rcpp::as<double>(options["D"]);
  settings.haebaraDirection = DirectionOf(Rcpp::as<std::string>(options["direction"]));
  settings.stockingDirection = DirectionOf(Rcpp::as<std::string>(options["sl_direction"]));
  settings.classicPoints = Rcpp::as<bool>(options["classic_points"]);
  settings.quadraturePoints = Rcpp::as<std::int32_t>(options["quadrature"]);
  return settings;
}

// --- from the structs to R ----------------------------------------------------------------------

Rcpp::List ItemColumns(const std::vector<qz::Item>& items) {
  Rcpp::CharacterVector names(items.size());
  Rcpp::NumericVector a(items.size()), b(items.size()), c(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    names[i] = items[i].name;
    a[i] = items[i].a;
    b[i] = items[i].b;
    c[i] = items[i].c;
  }
  return Rcpp::List::create(Rcpp::Named("name") = names, Rcpp::Named("a") = a,
                            Rcpp::Named("b") = b, Rcpp::Named("c") = c);
}

// NULL for an absent section; weights NULL for a one-column one.
SEXP SectionColumns(const qz::AbilitySection& section) {
  if (!section.present) return R_NilValue;
  return Rcpp::List::create(
      Rcpp::Named("theta") = Rcpp::wrap(section.points),
      Rcpp::Named("weight") = section.weighted() ? Rcpp::wrap(section.weights) : R_NilValue);
}

Rcpp::List ProblemColumns(const std::vector<qz::InputProblem>& problems) {
  Rcpp::IntegerVector lines(problems.size());
  Rcpp::CharacterVector severities(problems.size()), messages(problems.size());
  for (std::size_t i = 0; i < problems.size(); ++i) {
    lines[i] = problems[i].line;
    severities[i] =
        problems[i].severity == qz::InputProblem::Severity::error ? "error" : "warning";
    messages[i] = problems[i].message;
  }
  return Rcpp::List::create(Rcpp::Named("line") = lines, Rcpp::Named("severity") = severities,
                            Rcpp::Named("message") = messages);
}

const char* StatusName(qz::MethodStatus status) {
  switch (status) {
    case qz::MethodStatus::ran: return "ran";
    case qz::MethodStatus::notRun: return "not_run";
    case qz::MethodStatus::failed: return "failed";
  }
  return "failed";
}

const char* PointSourceName(qz::PointSource source) {
  switch (source) {
    case qz::PointSource::none: return "none";
    case qz::PointSource::given: return "given";
    case qz::PointSource::sampled: return "sampled";
    case qz::PointSource::binned: return "binned";
    case qz::PointSource::quadrature: return "quadrature";
  }
  return "none";
}

const char* DirectionName(qz::Direction direction) {
  switch (direction) {
    case qz::Direction::oldScale: return "old";
    case qz::Direction::newScale: return "new";
    case qz::Direction::symmetric: return "symmetric";
  }
  return "old";
}

Rcpp::List PointColumns(const qz::PointSet& set) {
  return Rcpp::List::create(Rcpp::Named("theta") = Rcpp::wrap(set.points),
                            Rcpp::Named("weight") = Rcpp::wrap(set.weights));
}

// One column per field of MethodResult, one element per method in slot order.
Rcpp::List MethodColumns(const std::array<qz::MethodResult, qz::kMethodCount>& methods) {
  Rcpp::CharacterVector status(qz::kMethodCount), reason(qz::kMethodCount),
      points(qz::kMethodCount), direction(qz::kMethodCount);
  Rcpp::NumericVector slope(qz::kMethodCount), intercept(qz::kMethodCount),
      startSlope(qz::kMethodCount), startIntercept(qz::kMethodCount),
      criterion(qz::kMethodCount), gradientIntercept(qz::kMethodCount),
      gradientSlope(qz::kMethodCount);
  Rcpp::IntegerVector nPoints(qz::kMethodCount), iterations(qz::kMethodCount);
  Rcpp::List oldScale(qz::kMethodCount), newScale(qz::kMethodCount);
  for (int m = 0; m < qz::kMethodCount; ++m) {
    const qz::MethodResult& r = methods[m];
    status[m] = StatusName(r.status);
    reason[m] = r.reason;
    slope[m] = r.slope;
    intercept[m] = r.intercept;
    points[m] = PointSourceName(r.points);
    nPoints[m] = r.nPoints;
    direction[m] = DirectionName(r.direction);
    startSlope[m] = r.startSlope;
    startIntercept[m] = r.startIntercept;
    criterion[m] = r.criterion;
    gradientIntercept[m] = r.gradientIntercept;
    gradientSlope[m] = r.gradientSlope;
    iterations[m] = r.iterations;
    oldScale[m] = PointColumns(r.oldScale);
    newScale[m] = PointColumns(r.newScale);
  }
  return Rcpp::List::create(
      Rcpp::Named("status") = status, Rcpp::Named("reason") = reason,
      Rcpp::Named("slope") = slope, Rcpp::Named("intercept") = intercept,
      Rcpp::Named("points") = points, Rcpp::Named("n_points") = nPoints,
      Rcpp::Named("direction") = direction, Rcpp::Named("start_slope") = startSlope,
      Rcpp::Named("start_intercept") = startIntercept, Rcpp::Named("criterion") = criterion,
      Rcpp::Named("gradient_intercept") = gradientIntercept,
      Rcpp::Named("gradient_slope") = gradientSlope, Rcpp::Named("iterations") = iterations,
      Rcpp::Named("old_scale") = oldScale, Rcpp::Named("new_scale") = newScale);
}

Rcpp::List MomentColumns(const qz::Moments& moments) {
  return Rcpp::List::create(Rcpp::Named("mean") = Rcpp::wrap(moments.mean),
                            Rcpp::Named("sd") = Rcpp::wrap(moments.sd));
}

}  // namespace

// Reads the sectioned input file at `path`. Returns ok, the problems found (errors and warnings,
// with their lines; a file that cannot be opened is an error of line 0) and, when ok, the items
// and ability sections.
// [[Rcpp::export(.qz_read_input)]]
Rcpp::List ReadInputGlue(const std::string& path) {
  std::string openError;
  StreamHandle stream(qz::OpenLinkInput(path, openError));
  qz::LinkInput input;
  qz::ReadOutcome outcome;
  if (stream) {
    outcome = qz::ReadLinkInput(stream.get(), path, input);
  } else {
    outcome.problems.push_back({qz::InputProblem::Severity::error, 0, openError});
  }
  Rcpp::List result = Rcpp::List::create(Rcpp::Named("ok") = outcome.ok,
                                         Rcpp::Named("problems") = ProblemColumns(outcome.problems));
  if (!outcome.ok) return result;
  result["new_items"] = ItemColumns(input.newItems);
  result["old_items"] = ItemColumns(input.linkItems);
  result["theta_new"] = SectionColumns(input.newThetas);
  result["theta_old"] = SectionColumns(input.oldThetas);
  return result;
}

// Links the new form's items to the old form's link items, matched by name, with the options of
// `options` (sd_nm1, D, direction, sl_direction, classic_points, quadrature).
// [[Rcpp::export(.qz_link_forms)]]
Rcpp::List LinkFormsGlue(const Rcpp::CharacterVector& newNames, const Rcpp::NumericVector& newA,
                         const Rcpp::NumericVector& newB, const Rcpp::NumericVector& newC,
                         const Rcpp::CharacterVector& oldNames, const Rcpp::NumericVector& oldA,
                         const Rcpp::NumericVector& oldB, const Rcpp::NumericVector& oldC,
                         const Rcpp::Nullable<Rcpp::NumericVector>& thetaNew,
                         const Rcpp::Nullable<Rcpp::NumericVector>& weightNew,
                         const Rcpp::Nullable<Rcpp::NumericVector>& thetaOld,
                         const Rcpp::Nullable<Rcpp::NumericVector>& weightOld,
                         const Rcpp::List& options) {
  qz::LinkInput input;
  input.inputName = "data frames";
  input.newItems = ItemsOf(newNames, newA, newB, newC);
  input.linkItems = ItemsOf(oldNames, oldA, oldB, oldC);
  input.newCommon = CommonItemsOf(input.newItems, input.linkItems);
  input.newThetas = SectionOf(thetaNew, weightNew);
  input.oldThetas = SectionOf(thetaOld, weightOld);
  const qz::LinkResult result = qz::LinkForms(input, SettingsOf(options));
  return Rcpp::List::create(Rcpp::Named("n_common") = result.nCommon,
                            Rcpp::Named("new_form") = MomentColumns(result.newForm),
                            Rcpp::Named("old_form") = MomentColumns(result.oldForm),
                            Rcpp::Named("methods") = MethodColumns(result.methods),
                            Rcpp::Named("warnings") = ProblemColumns(result.warnings));
}

// The items carried to the old scale by theta_old = slope * theta_new + intercept.
// [[Rcpp::export(.qz_transform_items)]]
Rcpp::List TransformItemsGlue(const Rcpp::CharacterVector& names, const Rcpp::NumericVector& a,
                              const Rcpp::NumericVector& b, const Rcpp::NumericVector& c,
                              double slope, double intercept) {
  return ItemColumns(qz::TransformItems(ItemsOf(names, a, b, c), slope, intercept));
}

// The HTML writer: the report's sections written one after another into a string, plots as inline
// SVG drawn from the result structs (this file maps values to drawing coordinates and computes
// nothing else).
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "link/CurvePlots.h"
#include "link/Names.h"
#include "link/input/FormFile.h"
#include "link/models/ItemModels.h"
#include "qzlink/HtmlPlots.h"
#include "qzlink/Writers.h"

namespace qz {
namespace {

using html::Axes;
using html::CurvePath;
using html::EscapeHtml;
using html::Frame;
using html::General;
using html::Legend;
using html::LegendEntry;
using html::LineSample;
using html::Number;
using html::SvgOpen;

// Okabe-Ito colours, distinguishable with the common colour-vision deficiencies; each carried
// curve also has its own dash pattern, so the curves part in grey print too.
constexpr char kOldFormColour[] = "#000000";
// Indexed by the Method value, like the dashes below, so the order of both arrays must follow the
// enumeration.
constexpr const char* kMethodColours[kMethodCount] = {"#E69F00", "#0072B2", "#009E73", "#CC79A7"};
// The empty first entry means a solid line: LineSample and CurvePath then leave the dash attribute
// out.
constexpr const char* kMethodDashes[kMethodCount] = {"", "7 4", "2 3", "9 3 2 3"};
// Flagged points differ from plain ones in size and outline as well as colour, so the two still
// part in grey print.
constexpr char kPointColour[] = "#0072B2";
constexpr char kFlaggedColour[] = "#D55E00";
constexpr char kIdentityColour[] = "#777777";
constexpr char kIdentityDash[] = "5 4";
// The equating functions and the two forms' score distributions.
constexpr char kTrueScoreColour[] = "#0072B2";
constexpr char kObservedScoreColour[] = "#D55E00";
constexpr char kObservedScoreDash[] = "7 4";
constexpr char kNewFormColour[] = "#E69F00";
// Share of the largest probability left free above the distribution plot.
constexpr double kDistributionHeadroom = 0.08;

// Share of the data range added on each side of the drift plot.
constexpr double kDriftPlotPadding = 0.08;

// Written into the page's style element as it stands. The sections below use its class names
// (name, note, warning, flagged, wide), so a class renamed here must be renamed where the markup
// is written too. The raw string ends at the first closing parenthesis followed by a double quote,
// so the CSS must not contain that pair.
const char kStyle[] = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; color: #111; margin: 2em auto;
       max-width: 62em; padding: 0 1em; line-height: 1.4; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; }
h2 { font-size: 1.2em; border-bottom: 1px solid #999; margin-top: 1.6em; }
/* A table wider than the page wraps its text first, then scrolls inside its own box. */
table { border-collapse: collapse; margin: 0.6em 0; font-variant-numeric: tabular-nums;
        display: block; width: fit-content; max-width: 100%; overflow-x: auto; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: right; }
th { background: #eee; }
td.name, th.name { text-align: left; }
tr.flagged td { background: #fbe3d4; font-weight: bold; }
.note { color: #444; font-size: 0.92em; }
.warning { color: #8a3300; font-weight: bold; }
svg { display: block; max-width: 100%; height: auto; }
svg text { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 13px; fill: #111; }
svg .tick text { font-size: 12px; }
svg .axis line, svg .axis path { stroke: #111; stroke-width: 1; fill: none; }
svg .grid line { stroke: #ddd; stroke-width: 1; }
@media print {
  body { margin: 0; max-width: none; }
  section { break-inside: avoid; }
  /* Paper does not scroll: the tables are set smaller to fit the page. */
  table { font-size: 0.8em; overflow-x: visible; }
  th, td { padding: 0.15em 0.4em; }
  /* A mixed form's drift table has a column more. */
  table.wide { font-size: 0.72em; }
}
)";

// A column head: <th>, or (NameHead) a left-aligned <th class="name">, holding the label.
std::string Head(Label label) { return std::string("<th>") + LabelText(label) + "</th>"; }
std::string NameHead(Label label) {
  return std::string("<th class=\"name\">") + LabelText(label) + "</th>";
}

// The text for the Points column of the coefficient table. A method without points gives an empty
// string, and a value that no case names falls through to "?".
const char* PointSourceText(PointSource source) {
  switch (source) {
    case PointSource::none:
      return "";
    case PointSource::given:
      return "given points and weights";
    case PointSource::sampled:
      return "sample of the old scale's points";
    case PointSource::binned:
      return "both distributions binned on [-5, 5]";
    case PointSource::quadrature:
      return "default quadrature";
  }
  return "?";
}

// "3PL 20, GRM (4 categories) 10, ...".
std::string ModelCountsText(const std::vector<ModelCount>& models) {
  std::string text;
  for (const ModelCount& model : models) {
    if (!text.empty()) text += ", ";
    text += ModelWord(model.model);
    // The category count is added only for polytomous models, whose items can differ in it; each
    // entry of the list is one model with its own count.
    if (IsPolytomousModel(model.model)) {
      text += " (" + std::to_string(model.categories) + " categories)";
    }
    text += " " + std::to_string(model.count);
  }
  return text;
}

// Writes the settings as rows of one table. They are read from the link result, so the page shows
// the settings stored with the coefficients it reports. File names, summaries, assumptions and
// warning messages are escaped.
void InputSection(std::ostringstream& html, const LinkInput& input, const LinkResult& link) {
  const Settings& settings = link.settings;
  html << "<section id=\"input\"><h2>Input and settings</h2><table id=\"settings\">"
       << "<tr><th class=\"name\">Input</th><td class=\"name\">" << EscapeHtml(input.inputName)
       << "</td></tr>";
  for (const FormSource& form : input.forms) {
    // A role other than "new" is shown as the old form.
    html << "<tr><th class=\"name\">" << (form.role == "new" ? "New form" : "Old form")
         << "</th><td class=\"name\">" << EscapeHtml(form.file) << ": "
         << EscapeHtml(FormSourceSummary(form));
    // Each assumption made for this form goes on its own line inside the same cell, under the
    // form's summary.
    for (const std::string& assumption : form.assumptions) {
      html << "<br>" << EscapeHtml(assumption);
    }
    html << "</td></tr>";
  }
  html << "<tr><th class=\"name\">Common items</th><td>" << link.nCommon
       << "</td></tr><tr><th class=\"name\">By model</th><td class=\"name\">"
       << ModelCountsText(link.commonModels)
       << "</td></tr><tr><th class=\"name\">Scaling constant D</th><td>" << General(settings.D)
       << "</td></tr><tr><th class=\"name\">Standard deviations divide by</th><td>"
       << (settings.sdNm1 ? "N - 1" : "N")
       << "</td></tr><tr><th class=\"name\">Stocking-Lord criterion</th><td>"
       << DirectionWord(settings.stockingDirection)
       << "</td></tr><tr><th class=\"name\">Haebara criterion</th><td>"
       << DirectionWord(settings.haebaraDirection)
       << "</td></tr><tr><th class=\"name\">Weights</th><td>"
       << WeightingWord(settings.perScaleWeights)
       << "</td></tr><tr><th class=\"name\">Default quadrature</th><td>"
       << (settings.classicPoints
               ? std::string("off (classic points only)")
               : std::to_string(settings.quadraturePoints) + " points on [-4, 4]")
       << "</td></tr></table>\n";
  // These are the linking's own warnings. The equating section later skips as many entries of its
  // list as there are here, so that they are not shown twice.
  for (const InputProblem& warning : link.warnings) {
    html << "<p class=\"warning\">Input line " << warning.line << ": "
         << EscapeHtml(warning.message) << "</p>\n";
  }
  html << "</section>\n";
}

// The pointer has three cases: null when there is no jackknife, which adds nothing; set but not
// available, which adds a warning with the reason; and available, which adds two SE columns and a
// note on the replicates.
void CoefficientSection(std::ostringstream& html, const LinkResult& link,
                        const JackknifeResult* jackknife) {
  // Decides the SE cells in the header and in each row alike, so both have the same number of
  // columns.
  const bool withSe = jackknife != nullptr && jackknife->available;
  html << "<section id=\"coefficient-section\"><h2>Coefficients</h2>"
       << "<p class=\"note\">theta_old = A &#183; theta_new + B.</p><table id=\"coefficients\">"
       << "<tr>" << NameHead(Label::method) << "<th class=\"name\">Status</th><th>A</th>";
  if (withSe) html << Head(Label::slopeSe);
  html << "<th>B</th>";
  if (withSe) html << Head(Label::interceptSe);
  html << "<th class=\"name\">Points</th><th>Criterion</th></tr>\n";
  for (const MethodResult& method : link.methods) {
    // Slope, intercept and criterion are shown only for a method that ran; for others the cells
    // stay empty so that leftover numbers are not taken for estimates, and the status cell carries
    // the reason.
    const bool ran = method.status == MethodStatus::ran;
    // A method without points has no criterion to show, so that cell stays empty even when the
    // method ran.
    const bool curve = method.points != PointSource::none;
    html << "<tr><td class=\"name\">" << MethodTitle(method.method) << "</td><td class=\"name\">"
         << StatusTitle(method.status);
    if (!method.reason.empty()) html << ": " << EscapeHtml(method.reason);
    html << "</td><td>" << (ran ? Number(method.slope, 6) : "") << "</td>";
    // The conditional keeps the jackknife from being dereferenced when it is null. An estimate can
    // also be missing for one method alone, so its computed flag is tested before its numbers are
    // used.
    const JackknifeEstimate* estimate = withSe ? &jackknife->of(method.method) : nullptr;
    const bool se = estimate != nullptr && estimate->computed;
    if (withSe) html << "<td>" << (se ? Number(estimate->slopeSe, 6) : "") << "</td>";
    html << "<td>" << (ran ? Number(method.intercept, 6) : "") << "</td>";
    if (withSe) html << "<td>" << (se ? Number(estimate->interceptSe, 6) : "") << "</td>";
    html << "<td class=\"name\">";
    if (curve) html << PointSourceText(method.points) << " (" << method.nPoints << ")";
    html << "</td><td>" << (ran && curve ? General(method.criterion) : "") << "</td></tr>\n";
  }
  html << "</table>\n";
  if (jackknife != nullptr && !jackknife->available) {
    html << "<p class=\"warning\">" << LabelText(Label::jackknife) << ": "
         << EscapeHtml(jackknife->reason) << ".</p>\n";
  }
  if (withSe) {
    html << "<p class=\"note\">Standard errors by the delete-one-item jackknife over "
         << jackknife->replicates.size() << " replicates.</p>\n";
    for (const JackknifeReplicate& replicate : jackknife->replicates) {
      // The index is the Method value, as the cast in the message shows, so the fits of a
      // replicate must be stored in enumeration order.
      for (int m = 0; m < kMethodCount; ++m) {
        const ReplicateFit& fit = replicate.fits[m];
        // Only failed fits are listed; a fit with another status adds no line, which keeps the
        // list short when there are many replicates.
        if (fit.status != MethodStatus::failed) continue;
        html << "<p class=\"warning\">" << LabelText(Label::jackknife) << ": without item "
             << EscapeHtml(replicate.itemName) << " the fit of "
             << MethodTitle(static_cast<Method>(m)) << " " << StatusTitle(fit.status) << ": "
             << EscapeHtml(fit.reason) << ".</p>\n";
      }
    }
  }
  html << "</section>\n";
}

void CurveSection(std::ostringstream& html, const TestCurvePlot& plot) {
  html << "<section id=\"curve-section\"><h2>Test characteristic curves on the old scale</h2>\n";
  SvgOpen(html, "tcc-plot", "Test characteristic curves of the common items on the old scale");
  std::ostringstream svg;
  // A new string stream does not take over the page stream's precision, so it is set here for the
  // coordinates written directly.
  svg.precision(6);
  // The vertical axis starts at 0 and reaches at least 1. Frame divides by the range, so a ceiling
  // of 0 would otherwise divide by zero.
  const Frame frame{kPlotThetaLow, kPlotThetaHigh, 0.0, std::max(plot.ceiling, 1.0)};
  Axes(svg, frame, "theta (old scale)", "expected score on the common items");
  std::vector<LegendEntry> legend;
  // The old form is drawn first, so the carried curves lie over its thicker line and stay visible
  // where they agree with it.
  CurvePath(svg, frame, plot.theta, plot.oldForm, "old-form", kOldFormColour, "", 2.5);
  legend.push_back({"Old form", LineSample(kOldFormColour, "", 2.5)});
  for (const MethodCurve& curve : plot.carried) {
    // The colour and dash follow the method and not the position in the list, so a method keeps
    // its look when another one did not run.
    const int m = static_cast<int>(curve.method);
    CurvePath(svg, frame, plot.theta, curve.values, "carried", kMethodColours[m], kMethodDashes[m],
              2.0);
    legend.push_back({std::string("New form by ") + MethodTitle(curve.method),
                      LineSample(kMethodColours[m], kMethodDashes[m], 2.0)});
  }
  Legend(svg, legend);
  html << svg.str() << "</svg>\n<p class=\"note\">The new form's common items carried to the old "
       << "scale by each method that ran, beside the old form's.</p></section>\n";
}

// True when a screened item has more than two categories: its b is the mean of its b-type values.
bool AnyPolytomous(const std::vector<ItemDrift>& items) {
  for (const ItemDrift& item : items) {
    if (item.categories > 2) return true;
  }
  return false;
}

// "GRM (4)": the model and, for a polytomous item, its categories.
std::string ModelCell(const ItemDrift& item) {
  std::string cell = ModelWord(item.model);
  if (IsPolytomousModel(item.model)) cell += " (" + std::to_string(item.categories) + ")";
  return cell;
}

// Gives both axes the same range, so the identity line runs from corner to corner and an item's
// distance from it shows its drift.
Frame DriftFrame(const std::vector<ItemDrift>& items) {
  double low = 0.0, high = 0.0;
  bool first = true;
  for (const ItemDrift& item : items) {
    for (double v : {item.oldMeanB, item.carriedMeanB}) {
      // One NaN or infinite value would spoil the range for all items, so such values are left out
      // here and DriftPlot skips their points.
      if (!std::isfinite(v)) continue;
      // The first finite value replaces the starting zero. Otherwise 0 would always be in the
      // range, and items between 2 and 3 would be squeezed into a corner.
      low = first ? v : std::min(low, v);
      high = first ? v : std::max(high, v);
      first = false;
    }
  }
  // Covers both equal values and no finite value at all. A single value of 0.5 gives -0.5 to 1.5,
  // and no value gives -1 to 1, so the range is never zero.
  if (!(high > low)) {
    low -= 1.0;
    high += 1.0;
  }
  // Keeps points at the extremes off the frame. For values from -2 to 3 the pad is 0.4, and the
  // axes run from -2.4 to 3.4.
  const double pad = kDriftPlotPadding * (high - low);
  return {low - pad, high + pad, low - pad, high + pad};
}

void DriftPlot(std::ostringstream& html, const std::vector<ItemDrift>& items) {
  // One polytomous item changes the wording for the whole plot, since the plotted values are then
  // described as means of b-type values.
  const bool mixed = AnyPolytomous(items);
  SvgOpen(html, "drift-plot",
          mixed ? "Old-form mean b-type value against the carried new form's"
                : "Old-form b against carried new-form b");
  std::ostringstream svg;
  svg.precision(6);
  const Frame frame = DriftFrame(items);
  if (mixed) {
    Axes(svg, frame, "mean b-type value on the old form",
         "new-form mean b-type value carried to the old scale");
  } else {
    Axes(svg, frame, "b on the old form", "new-form b carried to the old scale");
  }
  svg << "<line class=\"identity\" x1=\"" << frame.X(frame.xLow) << "\" y1=\""
      << frame.Y(frame.yLow) << "\" x2=\"" << frame.X(frame.xHigh) << "\" y2=\""
      << frame.Y(frame.yHigh)
      << "\" stroke=\"#777\" stroke-width=\"1.5\" stroke-dasharray=\"5 4\"/>\n";
  for (const ItemDrift& item : items) {
    // An item missing either value has no place in the plot; DriftTable still lists it.
    if (!std::isfinite(item.oldMeanB) || !std::isfinite(item.carriedMeanB)) continue;
    const double x = frame.X(item.oldMeanB), y = frame.Y(item.carriedMeanB);
    // Flagged items are larger, outlined and labelled with their name beside the point. Others
    // show their name only as a tooltip, so that a plot with many items stays readable.
    if (item.flagged()) {
      svg << "<circle class=\"point flagged\" cx=\"" << x << "\" cy=\"" << y << "\" r=\"7\" fill=\""
          << kFlaggedColour << "\" stroke=\"#000\" stroke-width=\"1.5\">"
          << "<title>" << EscapeHtml(item.name) << " (flagged)</title></circle>"
          << "<text class=\"point-label\" x=\"" << x + 10 << "\" y=\"" << y - 8 << "\">"
          << EscapeHtml(item.name) << "</text>\n";
    } else {
      svg << "<circle class=\"point\" cx=\"" << x << "\" cy=\"" << y << "\" r=\"4.5\" fill=\""
          << kPointColour << "\" fill-opacity=\"0.8\"><title>" << EscapeHtml(item.name)
          << "</title></circle>\n";
    }
  }
  // The circles are centred at 14, the middle of the 28 units that a line sample takes, so the
  // legend's samples line up.
  Legend(svg, {{LabelText(Label::item), "<circle cx=\"14\" cy=\"0\" r=\"4.5\" fill=\"" +
                                            std::string(kPointColour) + "\"/>"},
               {"Flagged item", "<circle cx=\"14\" cy=\"0\" r=\"7\" fill=\"" +
                                    std::string(kFlaggedColour) + "\" stroke=\"#000\"/>"},
               {"Identity", LineSample("#777", "5 4", 1.5)}});
  html << svg.str() << "</svg>\n";
}

// The drift table; a mixed form's has a Model column after the item and mean b-type values in
// the b columns.
void DriftTable(std::ostringstream& html, const std::string& id,
                const std::vector<ItemDrift>& items) {
  const bool mixed = AnyPolytomous(items);
  // The id is written with its closing quote inside the conditional text: for a mixed form that
  // text closes the id and opens the class attribute, and the quote after it closes whichever is
  // open.
  html << "<table id=\"" << id << (mixed ? "\" class=\"wide" : "") << "\"><tr>"
       << NameHead(Label::item) << (mixed ? "<th class=\"name\">Model</th>" : "")
       << Head(Label::aOld) << Head(Label::aCarried) << Head(Label::bOld) << Head(Label::bCarried)
       << Head(Label::bDifference) << Head(Label::bZ) << "<th>log a ratio</th>" << Head(Label::aZ)
       << Head(Label::rmsd) << "<th class=\"name\">Flag</th></tr>\n";
  for (const ItemDrift& item : items) {
    // Lists what flagged the item, so an item flagged for both b and a reads "b a". These letters
    // match the screened parameters named in the column heads.
    std::string flags;
    if (item.flaggedB) flags += "b ";
    if (item.flaggedA) flags += "a ";
    if (item.flaggedRmsd) flags += LabelText(Label::rmsd);
    // For a mixed form the conditional text finishes the cell that was just opened as the Model
    // cell and opens a new one for the old a, so the row gets the extra cell that the header has.
    html << "<tr" << (item.flagged() ? " class=\"flagged\"" : "") << "><td class=\"name\">"
         << EscapeHtml(item.name) << "</td><td"
         << (mixed ? " class=\"name\">" + ModelCell(item) + "</td><td" : "") << ">"
         << Number(item.old.a, 4) << "</td><td>" << Number(item.carried.a, 4) << "</td><td>"
         << Number(item.oldMeanB, 4) << "</td><td>" << Number(item.carriedMeanB, 4) << "</td><td>"
         << Number(item.bDifference, 4) << "</td><td>" << Number(item.bZ, 3) << "</td><td>"
         << Number(item.logARatio, 4) << "</td><td>" << Number(item.aZ, 3) << "</td><td>"
         << Number(item.rmsd, 4) << "</td><td class=\"name\">" << flags << "</td></tr>\n";
  }
  html << "</table>\n";
}

// Compares the screened method's coefficients in the first and the last round. The rounds must not
// be empty, which DriftSection checks first. With a single round both rows show the same numbers.
void BeforeAfter(std::ostringstream& html, const DriftResult& drift) {
  const Method m = drift.options.method;
  const MethodResult& before = drift.rounds.front().link.of(m);
  const MethodResult& after = drift.rounds.back().link.of(m);
  html << "<h3>" << LabelText(Label::relinked) << "</h3><table id=\"relink-table\"><tr>"
       << "<th class=\"name\"></th><th>Items</th><th>A</th><th>B</th></tr><tr><td class=\"name\">"
       << "Before</td><td>" << drift.rounds.front().link.nCommon << "</td><td>"
       << Number(before.slope, 6) << "</td><td>" << Number(before.intercept, 6)
       << "</td></tr><tr><td class=\"name\">After</td><td>" << drift.rounds.back().link.nCommon
       << "</td><td>" << Number(after.slope, 6) << "</td><td>" << Number(after.intercept, 6)
       << "</td></tr></table>\n<p>Dropped:";
  // The dropped indexes count positions in the first round's items, so the names must be looked up
  // there; a later round's list may be shorter and its positions shifted.
  for (std::int32_t index : drift.dropped) {
    html << ' ' << EscapeHtml(drift.rounds.front().items[static_cast<std::size_t>(index)].name);
  }
  if (drift.dropped.empty()) html << " none";
  html << ".</p>\n";
}

void DriftSection(std::ostringstream& html, const DriftResult& drift) {
  html << "<section id=\"drift-section\"><h2>Item parameter drift ("
       << MethodTitle(drift.options.method) << ")</h2>\n";
  // Without a round there is nothing to draw, and front() on an empty vector is undefined. The
  // section is closed here because the return skips the end of the function.
  if (!drift.ran || drift.rounds.empty()) {
    html << "<p class=\"warning\">Drift: " << EscapeHtml(drift.reason) << ".</p></section>\n";
    return;
  }
  html << "<p class=\"note\">d = b_old - b_new*; z is (value - median) / (0.74 IQR), quantiles "
       << "of type 7; flagged when |z| &gt; " << General(drift.options.zLimit)
       << " for d or for log(a_old / a_new*), or when the RMSD between the item's curves exceeds "
       << General(drift.options.rmsdLimit) << ".</p>\n";
  // The first round decides whether this note is needed, because the main plot and table below
  // show that round.
  if (AnyPolytomous(drift.rounds.front().items)) {
    html << "<p class=\"note\">On a mixed form b old and b new* are each item's mean b-type value "
         << "(its b, or the mean of its thresholds or steps), d the mean of b_old - b_new* over "
         << "them, and the RMSD is that of the expected-score curves divided by the top score "
         << "k - 1.</p>\n";
  }
  // Plot and table show the first screen, before an item is dropped, so the flagged items are
  // still there to be seen.
  DriftPlot(html, drift.rounds.front().items);
  DriftTable(html, "drift-table", drift.rounds.front().items);
  if (drift.options.dropFlagged) {
    BeforeAfter(html, drift);
    // A second table makes sense only after another round; with one round it would repeat the
    // first.
    if (drift.rounds.size() > 1) {
      html << "<p>" << LabelText(Label::finalScreen) << ":</p>\n";
      DriftTable(html, "drift-final-table", drift.rounds.back().items);
    }
  }
  // A screen that ran can still carry a reason; it is shown after the tables and does not replace
  // them.
  if (!drift.reason.empty()) {
    html << "<p class=\"warning\">" << EscapeHtml(drift.reason) << ".</p>\n";
  }
  html << "</section>\n";
}

void StartsSection(std::ostringstream& html, const MultiStartResult& starts) {
  html << "<section id=\"starts-section\"><h2>" << LabelText(Label::multiStart) << " ("
       << starts.starts << " starts)</h2><table id=\"starts-table\"><tr>" << NameHead(Label::method)
       << "<th class=\"name\">All starts agree</th><th>Classic criterion</th>"
       << "<th>Lowest criterion</th><th>Failed starts</th></tr>\n";
  for (const MethodStarts& method : starts.methods) {
    // A method that was not checked keeps its row, with a label in place of yes or no and empty
    // number cells, so its absence from the check is visible.
    html << "<tr><td class=\"name\">" << MethodTitle(method.method) << "</td><td class=\"name\">"
         << (method.checked ? (method.allAgree ? "yes" : "no") : LabelText(Label::notChecked))
         << "</td><td>" << (method.checked ? General(method.classicCriterion) : "") << "</td><td>"
         << (method.checked ? General(method.lowestCriterion) : "") << "</td><td>"
         << (method.checked ? std::to_string(method.failedStarts) : "") << "</td></tr>\n";
  }
  html << "</table>\n";
  // A second pass puts the warnings after the finished table, as paragraphs cannot stand between
  // its rows.
  for (const MethodStarts& method : starts.methods) {
    if (method.warns()) {
      html << "<p class=\"warning\">Warning: " << EscapeHtml(StartsWarning(method)) << ".</p>\n";
    }
  }
  html << "</section>\n";
}

// The top score of the new form: its last row. Of the old form: the last score of its
// distribution, 0 without observed-score equating (the true-score rows reach it then).
std::int32_t NewTopScore(const EquatingResult& result) {
  // Scores start at 0, so 41 rows mean a top score of 40. The empty case is handled apart, since
  // it would otherwise give -1.
  return result.rows.empty() ? 0 : static_cast<std::int32_t>(result.rows.size()) - 1;
}
std::int32_t OldTopScore(const EquatingResult& result) {
  return result.oldDistribution.empty()
             ? 0
             : static_cast<std::int32_t>(result.oldDistribution.size()) - 1;
}

// Where the scores of the equating plot reach: the identity up to the new form's top score and
// every equivalent.
Frame EquatingFrame(const EquatingResult& result) {
  double low = 0.0;
  // Starts at the larger top score, so the identity line, which ends at the new form's top score,
  // fits in the plot even when the equivalents stay below it.
  double high = static_cast<double>(std::max(NewTopScore(result), OldTopScore(result)));
  for (const EquatingRow& row : result.rows) {
    // Only the methods that ran may widen the range; the row holds both fields whichever method
    // was chosen.
    if (result.settings.trueScore) {
      // The lower bound starts at 0 and moves only for a negative equivalent. With equivalents
      // from -0.4 to 38.7 and a top score of 40, the axis runs from -0.4 to 40.
      low = std::min(low, row.trueScore);
      high = std::max(high, row.trueScore);
    }
    if (result.settings.observedScore) {
      low = std::min(low, row.observedScore);
      high = std::max(high, row.observedScore);
    }
  }
  // The horizontal axis ends at 1 or more, because a top score of 0 would make Frame divide by
  // zero.
  return {0.0, static_cast<double>(std::max(NewTopScore(result), 1)), low, high};
}

void EquatingPlot(std::ostringstream& html, const EquatingResult& result) {
  SvgOpen(html, "equating-plot", "Old-form equivalents of the new-form scores");
  std::ostringstream svg;
  svg.precision(6);
  const Frame frame = EquatingFrame(result);
  Axes(svg, frame, "new-form score", "old-form equivalent");
  const double top = static_cast<double>(NewTopScore(result));
  // Drawn in data coordinates from (0, 0) to (top, top), not from corner to corner as in the drift
  // plot, since the two axes here can have different ranges.
  svg << "<line class=\"identity\" x1=\"" << frame.X(0.0) << "\" y1=\"" << frame.Y(0.0)
      << "\" x2=\"" << frame.X(top) << "\" y2=\"" << frame.Y(top) << "\" stroke=\""
      << kIdentityColour << "\" stroke-width=\"1.5\" stroke-dasharray=\"" << kIdentityDash
      << "\"/>\n";
  // All three vectors are filled for each row, so their indexes match; a method that did not run
  // has its vector filled but not drawn.
  std::vector<double> scores, trueScores, observedScores;
  for (const EquatingRow& row : result.rows) {
    scores.push_back(row.score);
    trueScores.push_back(row.trueScore);
    observedScores.push_back(row.observedScore);
  }
  std::vector<LegendEntry> legend;
  if (result.settings.trueScore) {
    // EquatingWord supplies the curve's class, by which a reader of the page can find the path, so
    // a change to that word changes the page's markup as well.
    CurvePath(svg, frame, scores, trueScores, EquatingWord(false), kTrueScoreColour, "", 2.0);
    legend.push_back({"True-score equating", LineSample(kTrueScoreColour, "", 2.0)});
  }
  if (result.settings.observedScore) {
    CurvePath(svg, frame, scores, observedScores, EquatingWord(true), kObservedScoreColour,
              kObservedScoreDash, 2.0);
    legend.push_back(
        {"Observed-score equating", LineSample(kObservedScoreColour, kObservedScoreDash, 2.0)});
  }
  legend.push_back({"Identity", LineSample(kIdentityColour, kIdentityDash, 1.5)});
  Legend(svg, legend);
  html << svg.str() << "</svg>\n";
}

// One form's distribution: a line through its scores, a dot at each.
void DistributionPath(std::ostringstream& svg, const Frame& frame,
                      const std::vector<double>& distribution, const std::string& kind,
                      const std::string& colour, const std::string& dash) {
  std::vector<double> scores;
  // A probability's index is its score, so the horizontal positions are simply 0, 1, 2 and so on.
  for (std::size_t x = 0; x < distribution.size(); ++x) scores.push_back(static_cast<double>(x));
  CurvePath(svg, frame, scores, distribution, kind, colour, dash, 1.5);
  svg << "<g class=\"points " << kind << "\">";
  for (std::size_t x = 0; x < distribution.size(); ++x) {
    // Rounded to 2 decimals just as CurvePath rounds its points, so each dot sits exactly on a
    // vertex of the line.
    svg << "<circle class=\"point\" cx=\"" << Number(frame.X(scores[x]), 2) << "\" cy=\""
        << Number(frame.Y(distribution[x]), 2) << "\" r=\"3\" fill=\"" << colour << "\"/>";
  }
  svg << "</g>\n";
}

void DistributionPlot(std::ostringstream& html, const EquatingResult& result) {
  SvgOpen(html, "distribution-plot",
          "Score distributions of both forms in the synthetic population");
  std::ostringstream svg;
  svg.precision(6);
  double highest = 0.0;
  // One maximum is taken over both forms, as they share the vertical axis and their heights must
  // be comparable.
  for (const std::vector<double>* f : {&result.newDistribution, &result.oldDistribution}) {
    for (double p : *f) highest = std::max(highest, p);
  }
  // The horizontal axis reaches the longer form's top score, and 1 at the least. A highest
  // probability of 0.10 puts the top of the plot at 0.108; without any positive probability the
  // axis ends at 1, which avoids a zero range.
  const Frame frame{0.0,
                    static_cast<double>(std::max({NewTopScore(result), OldTopScore(result), 1})),
                    0.0, highest > 0.0 ? highest * (1.0 + kDistributionHeadroom) : 1.0};
  // a form with a polytomous item has more scores than items: they are summed scores
  const bool summed = NewTopScore(result) != result.nNew || OldTopScore(result) != result.nOld;
  Axes(svg, frame, summed ? "summed score" : "number-correct score", "probability");
  DistributionPath(svg, frame, result.newDistribution, "new-form", kNewFormColour, "");
  DistributionPath(svg, frame, result.oldDistribution, "old-form", kOldFormColour,
                   kObservedScoreDash);
  Legend(svg, {{"New form", LineSample(kNewFormColour, "", 1.5)},
               {"Old form", LineSample(kOldFormColour, kObservedScoreDash, 1.5)}});
  html << svg.str() << "</svg>\n";
}

// Its conditions must stay in step with the cells ConversionTable writes: the same tests in the
// same order, or the columns shift against their heads.
void ConversionHeader(std::ostringstream& html, const EquatingResult& result, bool withSe) {
  // Empty without standard errors, so the same expression can be written after each method's score
  // head with no further test.
  const std::string se = withSe ? Head(Label::standardError) : "";
  html << "<table id=\"conversion-table\"><tr>" << Head(Label::score);
  if (result.settings.trueScore) {
    html << Head(Label::theta) << Head(Label::trueScore) << se << Head(Label::rounded);
  }
  if (result.settings.observedScore) {
    html << "<th>Observed score</th>" << se << Head(Label::rounded);
  }
  if (result.settings.trueScore) html << NameHead(Label::rule);
  html << "</tr>\n";
}

void ConversionTable(std::ostringstream& html, const EquatingResult& result) {
  const EquatingStandardErrors* errors = result.computedErrors();
  ConversionHeader(html, result, errors != nullptr);
  // The standard errors are parallel to the rows and are read by row index, so their vectors must
  // reach as far as the rows do.
  for (std::size_t x = 0; x < result.rows.size(); ++x) {
    const EquatingRow& row = result.rows[x];
    html << "<tr><td>" << row.score << "</td>";
    if (result.settings.trueScore) {
      // A row without a theta leaves the cell empty, where the text output shows a dash.
      html << "<td>" << (row.theta ? Number(*row.theta, 6) : "") << "</td><td>"
           << Number(row.trueScore, 6) << "</td>";
      if (errors != nullptr) html << "<td>" << Number(errors->trueScore[x], 6) << "</td>";
      html << "<td>" << row.trueScoreRounded << "</td>";
    }
    if (result.settings.observedScore) {
      html << "<td>" << Number(row.observedScore, 6) << "</td>";
      if (errors != nullptr) html << "<td>" << Number(errors->observedScore[x], 6) << "</td>";
      html << "<td>" << row.observedScoreRounded << "</td>";
    }
    // The rule is written last, after the observed-score cells, to match the place of its head.
    if (result.settings.trueScore) {
      html << "<td class=\"name\">" << TrueScoreRuleWord(row.rule) << "</td>";
    }
    html << "</tr>\n";
  }
  html << "</table>\n";
}

// The settings of the conversion, the old form's warnings (the result's after the `inputWarnings`
// that the input section shows) and where the standard errors come from.
void EquatingNotes(std::ostringstream& html, const EquatingResult& result,
                   std::size_t inputWarnings) {
  html << "<p class=\"note\">New form " << EscapeHtml(result.inputName) << " (" << result.nNew
       << " items) carried to the old scale by " << MethodTitle(result.method)
       << " (A = " << Number(result.slope, 6) << ", B = " << Number(result.intercept, 6)
       << "), old form " << EscapeHtml(result.oldFormName) << " (" << result.nOld << " items).";
  // The synthetic population concerns observed-score equating only. The old group's weight is what
  // is left of 1: a new group weight of 0.3 gives 0.7.
  if (result.settings.observedScore) {
    html << " " << LabelText(Label::syntheticPopulation) << ": new group weight "
         << General(result.settings.syntheticWeight) << " (" << result.newGroup.nPoints
         << " points, " << GroupSourceWord(result.newGroup.source) << "), old group weight "
         << General(1.0 - result.settings.syntheticWeight) << " (" << result.oldGroup.nPoints
         << " points, " << GroupSourceWord(result.oldGroup.source) << ").";
  }
  html << "</p>\n";
  // Relies on the result's list starting with the input's warnings. With 2 of those and 3 in all,
  // only the one at index 2 is shown. If there are no more than the input's, the loop does
  // nothing.
  for (std::size_t k = inputWarnings; k < result.warnings.size(); ++k) {
    html << "<p class=\"warning\">Old form: " << EscapeHtml(result.warnings[k].message)
         << ".</p>\n";
  }
  // An unset optional means the jackknife was not asked for, so nothing is said about it; one that
  // is set without computed errors gives a warning with the reason instead.
  if (!result.standardErrors) return;
  const EquatingStandardErrors& errors = *result.standardErrors;
  if (!errors.computed) {
    html << "<p class=\"warning\">" << LabelText(Label::jackknife) << ": "
         << LabelText(Label::noStandardErrors) << ": " << EscapeHtml(errors.reason) << ".</p>\n";
    return;
  }
  html << "<p class=\"note\">SE: delete-one-common-item jackknife of the coefficients, each "
       << "replicate equated again (" << errors.used << " replicates, " << errors.failed
       << " failed).</p>\n";
}

// Puts the settings and warnings before the plots and the full table last. The distribution plot
// is left out without observed-score equating, which is what makes use of the distributions.
void EquatingSection(std::ostringstream& html, const EquatingResult& result,
                     std::size_t inputWarnings) {
  html << "<section id=\"equating-section\"><h2>Score conversion</h2>\n";
  EquatingNotes(html, result, inputWarnings);
  EquatingPlot(html, result);
  if (result.settings.observedScore) {
    html << "<h3>Score distributions in the synthetic population</h3>\n";
    DistributionPlot(html, result);
  }
  ConversionTable(html, result);
  html << "</section>\n";
}

}  // namespace

// Writes the page from top to bottom into one stream; each section appends its own complete
// markup, so their order here is their order on the page. The input, link and diagnostics pointers
// are dereferenced without a test and must be set, while curves and equating may be null and their
// sections are then left out.
std::string HtmlReport(const Report& report) {
  const DiagnosticsResult& diagnostics = *report.diagnostics;
  std::ostringstream html;
  html.precision(6);
  html << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
       << "<title>qzlink report: " << EscapeHtml(report.input->inputName) << "</title><style>"
       << kStyle << "</style></head>\n<body>\n<h1>"
       << (report.equating != nullptr ? "Scale linking and equating report"
                                      : "Scale linking report")
       << "</h1>\n<p class=\"note\">" << EscapeHtml(report.input->inputName) << "</p>\n";
  InputSection(html, *report.input, *report.link);
  // Turns the optional into a pointer, so that CoefficientSection can take null for a jackknife
  // that was not run.
  CoefficientSection(html, *report.link, diagnostics.jackknife ? &*diagnostics.jackknife : nullptr);
  if (report.curves != nullptr) CurveSection(html, *report.curves);
  if (diagnostics.drift) DriftSection(html, *diagnostics.drift);
  if (diagnostics.starts) StartsSection(html, *diagnostics.starts);
  if (report.equating != nullptr) {
    // Passes the number of warnings InputSection has already shown, which is where the old form's
    // own warnings begin in the equating result.
    EquatingSection(html, *report.equating, report.link->warnings.size());
  }
  html << "</body></html>\n";
  return html.str();
}

}  // namespace qz

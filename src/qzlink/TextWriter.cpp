// The text writer, for a person: a link's table of methods with the diagnostics' sections after
// it, or an equating run's conversion table; and the warnings the command repeats on standard
// error. Every number comes from the result; nothing is computed here.
#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "link/Names.h"
#include "link/input/FormFile.h"
#include "link/models/ItemModels.h"
#include "qzlink/TextFormat.h"
#include "qzlink/Version.h"
#include "qzlink/Writers.h"

namespace qz {
namespace {

// Significant digits of the criterion values in the warning.
constexpr int kWarningDigits = 10;

// ---- link

std::string MomentsRows(const char* form, const Moments& moments) {
  // Both rows put 16 characters before the first number, the same as the "Moments" header in
  // LinkText, so the three columns line up. Changing a width here means changing it there too.
  return Format("  %-8s mean %12.6f %12.6f %12.6f\n", form, moments.mean[0], moments.mean[1],
                moments.mean[2]) +
         Format("  %-8s sd   %12.6f %12.6f %12.6f\n", "", moments.sd[0], moments.sd[1],
                moments.sd[2]);
}

// Follows the two coefficients on a MethodRow line and brings its own leading blanks but no
// newline. The symmetric direction involves both scales, hence the plural "s".
std::string CurveDetails(const MethodResult& m) {
  return Format("  %d %s points, %s scale%s, criterion %.6g, %d iterations", m.nPoints,
                PointSourceWord(m.points), DirectionWord(m.direction),
                m.direction == Direction::symmetric ? "s" : "", m.criterion, m.iterations);
}

std::string MethodRow(const MethodResult& m) {
  std::string row = Format("  %-14s", MethodTitle(m.method));
  // The coefficients are read only for a method that ran; otherwise the status and its reason take
  // their place. The reason is appended outside Format, so its length is not cut at 511 bytes.
  if (m.status != MethodStatus::ran) return row + StatusTitle(m.status) + ": " + m.reason + "\n";
  row += Format("%12.6f %12.6f", m.slope, m.intercept);
  // Points, direction, criterion and iterations are printed for curve methods alone; the other
  // rows end after the intercept.
  if (IsCurveMethod(m.method)) row += CurveDetails(m);
  return row + "\n";
}

// The common items by model ("3PL 20, GRM (4 categories) 10"), on a line of its own, when one is
// not a 3PL item; empty otherwise.
std::string ModelCountsLine(const std::vector<ModelCount>& models) {
  // For an empty list all_of is true, so a link without model counts also yields no line.
  const bool only3pl = std::all_of(models.begin(), models.end(), [](const ModelCount& model) {
    return model.model == ItemModel::threePL;
  });
  if (only3pl) return {};
  std::string line = "By model:";
  for (std::size_t m = 0; m < models.size(); ++m) {
    line += std::string(m == 0 ? " " : ", ") + ModelWord(models[m].model);
    if (IsPolytomousModel(models[m].model)) {
      line += Format(" (%d categories)", models[m].categories);
    }
    line += Format(" %d", models[m].count);
  }
  return line + "\n";
}

// The settings, the moments of both forms and one line per method.
std::string LinkText(const LinkResult& result) {
  // The input's name is joined outside Format because a long path could exceed the 511 bytes
  // Format keeps.
  std::string text = Format("qzlink %s: linking of ", kQzlinkVersion) + result.inputName + "\n";
  text += Format("Common items: %d   SD divisor: %s   D: %g", result.nCommon,
                 DivisorWord(result.settings.sdNm1), result.settings.D);
  if (result.settings.perScaleWeights) {
    text += std::string("   weights: ") + WeightingWord(true);
  }
  // The first newline ends the settings line and the last one leaves a blank line. ModelCountsLine
  // is either empty or ends in its own newline, so the blank line appears in both cases.
  text += "\n" + ModelCountsLine(result.commonModels) + "\n";
  text += Format("  %-13s %12s %12s %12s\n", "Moments", "a", "b", "c");
  text += MomentsRows("new form", result.newForm);
  text += MomentsRows("old form", result.oldForm);
  text += Format("\n  %-14s%12s %12s\n", LabelText(Label::method), "slope A", "intercept B");
  // Every method gets a row, including those that did not run, so the reader sees why a result is
  // absent.
  for (Method method : kMethods) text += MethodRow(result.of(method));
  text += "\ntheta_old = A * theta_new + B\n";
  return text;
}

// ---- diagnostics

std::string Flags(const ItemDrift& item) {
  // A separator is added only when something precedes it, so an item flagged for b and RMSD gives
  // "b rmsd" and one flagged for RMSD alone gives "rmsd". An unflagged item gives an empty string,
  // which DriftRows tests.
  std::string flags;
  if (item.flaggedB) flags += "b";
  if (item.flaggedA) flags += flags.empty() ? "a" : " a";
  if (item.flaggedRmsd) flags += flags.empty() ? "rmsd" : " rmsd";
  return flags;
}

// "without ITEM: METHOD failed: REASON" for each replicate fit that failed, in replicate order.
std::vector<std::string> FailedReplicates(const JackknifeResult& jackknife) {
  // Only the failed status counts; a method that did not run for another reason is passed over.
  // JackknifeText and DiagnosticsWarnings share this list, so the report and standard error word a
  // failure alike.
  std::vector<std::string> failures;
  for (const JackknifeReplicate& replicate : jackknife.replicates) {
    for (Method method : kMethods) {
      const ReplicateFit& fit = replicate.of(method);
      if (fit.status != MethodStatus::failed) continue;
      failures.push_back("without " + replicate.itemName + ": " + MethodTitle(method) + " " +
                         StatusTitle(fit.status) + ": " + fit.reason);
    }
  }
  return failures;
}

std::string JackknifeText(const JackknifeResult& jackknife) {
  // Without a jackknife the section is a single line with the reason, and neither replicates nor
  // estimates are read.
  if (!jackknife.available) {
    return std::string("\n") + LabelText(Label::jackknife) + ": " + jackknife.reason + "\n";
  }
  std::string text = Format("\nJackknife standard errors (delete one item, %d replicates)\n",
                            static_cast<int>(jackknife.replicates.size()));
  text += Format("  %-14s%12s %12s %6s %6s\n", LabelText(Label::method), LabelText(Label::slopeSe),
                 LabelText(Label::interceptSe), "used", "failed");
  for (Method method : kMethods) {
    const JackknifeEstimate& estimate = jackknife.of(method);
    // A method can lack standard errors though the jackknife as a whole is available, so each
    // estimate carries its own flag and reason.
    if (estimate.computed) {
      text += Format("  %-14s%12.6f %12.6f %6d %6d\n", MethodTitle(method), estimate.slopeSe,
                     estimate.interceptSe, estimate.used, estimate.failed);
    } else {
      text += Format("  %-14s", MethodTitle(method)) + "no SE: " + estimate.reason + "\n";
    }
  }
  for (const std::string& failure : FailedReplicates(jackknife)) text += "  " + failure + "\n";
  return text;
}

// "GRM(4)": a polytomous item's model and categories; a dichotomous item's model.
std::string ModelText(const ItemDrift& item) {
  std::string text = ModelWord(item.model);
  // The number of categories decides, not the model: a polytomous model with two categories prints
  // without the bracketed count, in step with the test for a mixed form in DriftRows.
  if (item.categories > 2) text += "(" + std::to_string(item.categories) + ")";
  return text;
}

// The drift table; on a mixed form (an item of more than two categories) a Model column follows
// the item, and the b columns hold each item's mean b-type value.
std::string DriftRows(const std::vector<ItemDrift>& items) {
  // One item with more than two categories switches the Model column on for the whole table.
  // Header and rows test the same flag, since a column in one but not the other would shift
  // everything after it.
  bool mixed = false;
  for (const ItemDrift& item : items) mixed = mixed || item.categories > 2;
  std::string text =
      Format("  %-9s", LabelText(Label::item)) + (mixed ? Format("%-9s", "Model") : "") +
      Format("%9s %9s %9s %9s %9s %8s %9s %8s %8s  %s\n", LabelText(Label::aOld),
             LabelText(Label::aCarried), LabelText(Label::bOld), LabelText(Label::bCarried),
             LabelText(Label::bDifference), LabelText(Label::bZ), "log a", LabelText(Label::aZ),
             LabelText(Label::rmsd), "flags");
  // The number widths repeat those of the header: five columns of 9, then 8, 9, 8 and 8. A name
  // longer than nine characters is printed whole and pushes its own row to the right.
  for (const ItemDrift& item : items) {
    const std::string flags = Flags(item);
    text += Format("  %-9s", item.name.c_str()) +
            (mixed ? Format("%-9s", ModelText(item).c_str()) : "") +
            Format("%9.4f %9.4f %9.4f %9.4f %9.4f %8.3f %9.4f %8.3f %8.4f", item.old.a,
                   item.carried.a, item.oldMeanB, item.carriedMeanB, item.bDifference, item.bZ,
                   item.logARatio, item.aZ, item.rmsd) +
            (flags.empty() ? "" : "  " + flags) + "\n";
  }
  // The b columns hold means over an item's b-type values and the RMSD is scaled by the top score,
  // so a mixed table explains both. With four categories the divisor is 4 - 1 = 3.
  if (mixed) {
    text +=
        "  b old, b new*: each item's mean b-type value; d: the mean of b_old - b_new* over them;"
        "\n  RMSD: of the expected-score curves, divided by the top score k - 1\n";
  }
  return text;
}

// Compares the link of the first round with that of the last. It needs at least one round, which
// DriftText has already relied on when it calls this. With a single round, before and after are
// the same link and print equal numbers.
std::string RelinkText(const DriftResult& drift) {
  const Method m = drift.options.method;
  std::string text = std::string(LabelText(Label::relinked)) + "; dropped:";
  for (std::int32_t index : drift.dropped) {
    // Dropped indices refer to the first round's items; a later round may hold fewer items, so its
    // list cannot be used to look up the names.
    text += " " + drift.rounds.front().items[static_cast<std::size_t>(index)].name;
  }
  if (drift.dropped.empty()) text += " none";
  text += "\n";
  const LinkResult& before = drift.rounds.front().link;
  const LinkResult& after = drift.rounds.back().link;
  text += Format("  before (%2d items)  A %12.6f  B %12.6f\n", before.nCommon, before.of(m).slope,
                 before.of(m).intercept);
  text += Format("  after  (%2d items)  A %12.6f  B %12.6f\n", after.nCommon, after.of(m).slope,
                 after.of(m).intercept);
  // The closing table appears only when a later round exists and has items; otherwise it would
  // repeat the first table or be a bare header.
  if (drift.rounds.size() > 1 && !drift.rounds.back().items.empty()) {
    text +=
        std::string(LabelText(Label::finalScreen)) + ":\n" + DriftRows(drift.rounds.back().items);
  }
  return text;
}

std::string DriftText(const DriftResult& drift) {
  std::string text = std::string("\nDrift screen by ") + MethodTitle(drift.options.method);
  // This return must come before any use of rounds.front(), which needs a screen that ran.
  if (!drift.ran) return text + ": " + drift.reason + "\n";
  text += Format(" (flag: |z| > %g for d or log a ratio, or RMSD > %g; median and IQR of type 7)\n",
                 drift.options.zLimit, drift.options.rmsdLimit);
  // The first round's table is shown, so items dropped afterwards still appear here with the
  // values that flagged them.
  text += DriftRows(drift.rounds.front().items);
  if (drift.options.dropFlagged) text += RelinkText(drift);
  // A screen that ran can still carry a reason; it becomes a note here, and DiagnosticsWarnings
  // repeats it on standard error.
  if (!drift.reason.empty()) text += "note: " + drift.reason + "\n";
  return text;
}

// Goes over the methods twice, so that the warnings follow the finished list instead of breaking
// it up. A method that was not checked has no criteria to print and is skipped after its label.
std::string StartsText(const MultiStartResult& starts) {
  std::string text = Format("\n%s (%d starts around Mean/Mean and Mean/Sigma)\n",
                            LabelText(Label::multiStart), starts.starts);
  for (const MethodStarts& method : starts.methods) {
    text += Format("  %-14s", MethodTitle(method.method));
    if (!method.checked) {
      text += std::string(LabelText(Label::notChecked)) + ": the method did not run\n";
      continue;
    }
    // Ten significant digits let nearly equal criteria be told apart and match kWarningDigits, so
    // a value reads the same here and in StartsWarning.
    text += Format("%s; lowest criterion %.10g (classic start %.10g), %d failed\n",
                   method.allAgree ? "all starts agree" : "starts disagree", method.lowestCriterion,
                   method.classicCriterion, method.failedStarts);
  }
  for (const MethodStarts& method : starts.methods) {
    if (method.warns()) text += "warning: " + StartsWarning(method) + "\n";
  }
  return text;
}

// Text sections that follow the link's; empty when nothing was asked.
std::string DiagnosticsText(const DiagnosticsResult& diagnostics) {
  // Each part is optional and brings its own leading newline, so any combination is spaced
  // correctly without separators here.
  std::string text;
  if (diagnostics.jackknife) text += JackknifeText(*diagnostics.jackknife);
  if (diagnostics.drift) text += DriftText(*diagnostics.drift);
  if (diagnostics.starts) text += StartsText(*diagnostics.starts);
  return text;
}

// ---- equating

// Decimals of the coefficients, abilities and equivalents in the text.
constexpr int kTextDecimals = 6;
// Blanks between two columns of the table.
constexpr std::size_t kColumnGap = 2;

// With six decimals, 0.5 becomes "0.500000". Even the largest double, with 309 digits before the
// point, fits the buffer of Format.
std::string Fixed(double value) { return Format("%.*f", kTextDecimals, value); }

// For settings rather than results: %g drops trailing zeros, so 0.5 stays "0.5", and keeps six
// significant digits.
std::string Plain(double value) { return Format("%g", value); }

using Row = std::vector<std::string>;

// Must test the same conditions in the same order as Cells, because AlignedTable pairs cells with
// headers by position. With both equatings and standard errors there are nine columns; without the
// errors, seven.
Row Header(const EquatingResult& result) {
  const EquatingSettings& settings = result.settings;
  const bool errors = result.computedErrors() != nullptr;
  Row header = {LabelText(Label::score)};
  if (settings.trueScore) {
    header.insert(header.end(), {LabelText(Label::theta), LabelText(Label::trueScore)});
    if (errors) header.push_back(LabelText(Label::standardError));
    header.push_back(LabelText(Label::rounded));
  }
  if (settings.observedScore) {
    header.push_back("Observed");
    if (errors) header.push_back(LabelText(Label::standardError));
    header.push_back(LabelText(Label::rounded));
  }
  if (settings.trueScore) header.push_back(LabelText(Label::rule));
  return header;
}

// The index x addresses the result's rows and the standard errors alike, so the error vectors must
// run parallel to the rows. They are read only for the equatings that were asked for.
Row Cells(const EquatingResult& result, std::size_t x) {
  const EquatingSettings& settings = result.settings;
  const EquatingRow& row = result.rows[x];
  const EquatingStandardErrors* errors = result.computedErrors();
  Row cells = {std::to_string(row.score)};
  if (settings.trueScore) {
    // A score without an ability shows "-", which keeps the cell in place so that later columns do
    // not move left.
    cells.push_back(row.theta ? Fixed(*row.theta) : "-");
    cells.push_back(Fixed(row.trueScore));
    if (errors != nullptr) cells.push_back(Fixed(errors->trueScore[x]));
    cells.push_back(std::to_string(row.trueScoreRounded));
  }
  if (settings.observedScore) {
    cells.push_back(Fixed(row.observedScore));
    if (errors != nullptr) cells.push_back(Fixed(errors->observedScore[x]));
    cells.push_back(std::to_string(row.observedScoreRounded));
  }
  if (settings.trueScore) cells.push_back(TrueScoreRuleWord(row.rule));
  return cells;
}

// Numbers right-aligned under their headers; the rule, a word, left-aligned.
std::string AlignedTable(const std::vector<Row>& rows, bool lastIsWord) {
  // The first row fixes the number of columns: there must be one, and no later row may be longer,
  // or widths would be indexed past its end. EquatingText meets this by starting with the header.
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const Row& row : rows) {
    for (std::size_t k = 0; k < row.size(); k++) widths[k] = std::max(widths[k], row[k].size());
  }
  std::string text;
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t k = 0; k < row.size(); k++) {
      // In a column of width 8, the cell "12" gets six blanks, placed before a number or after a
      // word. The subtraction cannot wrap below zero, as widths already holds the longest cell.
      const std::string pad(widths[k] - row[k].size(), ' ');
      if (k > 0) line += std::string(kColumnGap, ' ');
      const bool word = lastIsWord && k + 1 == row.size();
      line += word ? row[k] + pad : pad + row[k];
    }
    // Removes the padding after a left-aligned word. For a line of blanks alone, find_last_not_of
    // gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

// The weight is passed in because the result stores only the new group's share; the Preamble
// derives the old group's from it.
std::string GroupLine(const char* name, const EquatingGroup& group, double weight) {
  return std::string(name) + ": " + std::to_string(group.nPoints) + " points (" +
         GroupSourceWord(group.source) + "), weight " + Plain(weight);
}

// "Link settings: ..." of the link whose coefficients carried the new form: enough to run it again.
std::string LinkSettingsLine(const EquatingResult& result) {
  const Settings& link = result.link;
  std::string line = std::string("Link settings: SD divisor ") + DivisorWord(link.sdNm1) +
                     ", Haebara " + DirectionWord(link.haebaraDirection) + ", Stocking-Lord " +
                     DirectionWord(link.stockingDirection) + ", weights " +
                     WeightingWord(link.perScaleWeights);
  // Classic points and a quadrature size exclude each other here, so the quadrature count is named
  // only when it is in effect.
  line += link.classicPoints ? ", classic points"
                             : ", quadrature " + std::to_string(link.quadraturePoints);
  // The points actually used are added only when the link has a point source; otherwise the
  // settings end the line.
  if (result.linkPoints != PointSource::none) {
    line += std::string("; ") + MethodTitle(result.method) + " on " +
            std::to_string(result.linkPointCount) + " " + PointSourceWord(result.linkPoints) +
            " points";
  }
  return line + "\n";
}

std::string Preamble(const EquatingResult& result) {
  const EquatingSettings& settings = result.settings;
  // EquatingWord takes false for true-score and true for observed-score equating. The " and " goes
  // in only when the first word is present, so a single method stands alone in the brackets.
  std::string methods = settings.trueScore ? EquatingWord(false) : "";
  if (settings.observedScore) {
    methods += std::string(methods.empty() ? "" : " and ") + EquatingWord(true);
  }
  std::string text = "Equating (" + methods + ") of the new form to the old form\n";
  text += "New form: " + result.inputName + " (" + std::to_string(result.nNew) + " items)\n";
  text += "Old form: " + result.oldFormName + " (" + std::to_string(result.nOld) + " items)\n";
  text += std::string("Linking: ") + MethodTitle(result.method) + ", A = " + Fixed(result.slope) +
          ", B = " + Fixed(result.intercept) +
          " (theta_old = A theta_new + B); D = " + Plain(result.D) + "\n";
  text += LinkSettingsLine(result);
  // The synthetic population enters only observed-score equating, so a true-score run leaves the
  // line out. The two weights sum to 1: a synthetic weight of 0.3 prints 0.3 for the new group and
  // 0.7 for the old.
  if (settings.observedScore) {
    text += std::string(LabelText(Label::syntheticPopulation)) + ": " +
            GroupLine("new group", result.newGroup, settings.syntheticWeight) + "; " +
            GroupLine("old group", result.oldGroup, 1.0 - settings.syntheticWeight) + "\n";
  }
  return text + "\n";
}

// Where the standard errors come from, or why there are none.
std::string JackknifeNote(const EquatingResult& result) {
  // The caller must have checked that standardErrors is set. Being set means they were asked for,
  // while computed tells whether they exist, so a jackknife that gave none is still explained.
  const EquatingStandardErrors& errors = *result.standardErrors;
  if (!errors.computed) {
    return std::string(LabelText(Label::jackknife)) + ": " + LabelText(Label::noStandardErrors) +
           ": " + errors.reason + "\n";
  }
  return std::string("SE: delete-one-common-item jackknife of the ") + MethodTitle(result.method) +
         " coefficients,\n    each replicate equated again (" + std::to_string(errors.used) +
         " replicates, " + std::to_string(errors.failed) + " failed)\n";
}

// The linear rule covers scores that the new form's curve does not reach, as guessing keeps it
// above the sum of its c values. With sums of 5 (new) and 4 (old), a score of 3 becomes 3 * 4 / 5
// = 2.4, and 5 becomes 4, where the curve takes over.
const char kRuleLegend[] =
    "Rule: linear   x * sum c_old / sum c_new, for x at or below the new form's chance score\n"
    "      curve    tau_old(theta) at the theta (old scale) where tau_new(theta) = x\n"
    "      perfect  n_old, for x = n_new\n";

// What was equated and how, then the conversion table with its columns aligned and a legend of
// the rules.
std::string EquatingText(const EquatingResult& result) {
  // The header goes in first because AlignedTable takes the column count from it. The rule column
  // and its legend both depend on trueScore, which also tells AlignedTable that the last column is
  // a word.
  std::vector<Row> rows = {Header(result)};
  for (std::size_t x = 0; x < result.rows.size(); x++) rows.push_back(Cells(result, x));
  std::string text = Preamble(result) + AlignedTable(rows, result.settings.trueScore);
  if (result.settings.trueScore) text += "\n" + std::string(kRuleLegend);
  if (result.standardErrors) text += "\n" + JackknifeNote(result);
  return text;
}

}  // namespace

std::string StartsWarning(const MethodStarts& starts) {
  // Callers may pass any method: one with nothing to warn of gives an empty string.
  if (!starts.warns()) return "";
  std::ostringstream text;
  // Without std::fixed, precision counts significant digits, and it holds for every floating-point
  // value streamed below.
  text.precision(kWarningDigits);
  text << MethodTitle(starts.method) << ":";
  // A negative lowestStart means there is no better start to name; testing it first also keeps the
  // cast from turning it into a huge index.
  if (starts.lowestStart >= 0) {
    const StartFit& lowest = starts.fits[static_cast<std::size_t>(starts.lowestStart)];
    text << " the start at slope " << lowest.start.slope << ", intercept " << lowest.start.intercept
         << " reached a lower criterion " << lowest.criterion << " (slope " << lowest.slope
         << ", intercept " << lowest.intercept << ") than the classic start's "
         << starts.classicCriterion << ";";
  }
  if (starts.failedStarts > 0) {
    text << " " << starts.failedStarts << " of " << starts.fits.size() << " starts failed;";
  }
  if (starts.classicRefit.status == MethodStatus::failed) {
    text << " the polished refit from the classic start failed (" << starts.classicRefit.reason
         << "), so no start could be compared;";
  }
  // Each optional clause above ends in a semicolon, so this one closes the sentence whichever of
  // them were written. It also tells the reader that a lower criterion found elsewhere did not
  // replace the reported solution.
  text << " the reported solution is the classic start's";
  return text.str();
}

// Collects the warnings in the order of the report's sections: jackknife, drift, starts. A
// diagnostic that was not asked for adds nothing, so an empty list means there is nothing to
// repeat.
std::vector<std::string> DiagnosticsWarnings(const DiagnosticsResult& diagnostics) {
  std::vector<std::string> warnings;
  if (diagnostics.jackknife) {
    const JackknifeResult& jackknife = *diagnostics.jackknife;
    if (!jackknife.available) warnings.push_back(jackknife.reason + "; no jackknife SEs");
    for (const std::string& failure : FailedReplicates(jackknife)) {
      warnings.push_back("jackknife " + failure);
    }
  }
  // The reason alone is tested, not whether the screen ran, so both a screen that could not run
  // and one that ended with a note are reported.
  if (diagnostics.drift && !diagnostics.drift->reason.empty()) {
    warnings.push_back("drift screen: " + diagnostics.drift->reason);
  }
  if (diagnostics.starts) {
    for (const MethodStarts& method : diagnostics.starts->methods) {
      if (method.warns()) warnings.push_back(StartsWarning(method));
    }
  }
  return warnings;
}

// What reading each form assumed: one line per form, then one per assumption; nothing for a
// sectioned input, nor for an item table on the run's D whose columns name every model (nothing
// was assumed).
std::string FormsText(const std::vector<FormSource>& forms) {
  std::string text;
  for (const FormSource& form : forms) {
    // All three conditions must hold for silence: a table with a given source D, or with a single
    // assumption, still gets its line. A form in another format is always listed.
    if (form.format == FormFormat::table && !form.sourceDGiven && form.assumptions.empty()) {
      continue;
    }
    // Any role other than "new" is labelled as the old form.
    text += (form.role == "new" ? "New form " : "Old form ") + form.file + ": " +
            FormSourceSummary(form) + "\n";
    for (const std::string& assumption : form.assumptions) text += "  " + assumption + "\n";
  }
  return text;
}

// The forms' text comes first for either kind of run, so input must be set. Link and diagnostics
// are dereferenced only when there is no equating result, and may be null otherwise.
std::string TextReport(const Report& report) {
  const std::string forms = FormsText(report.input->forms);
  if (report.equating != nullptr) return forms + EquatingText(*report.equating);
  return forms + LinkText(*report.link) + DiagnosticsText(*report.diagnostics);
}

}  // namespace qz

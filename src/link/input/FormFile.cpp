#include "link/input/FormFile.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <utility>

#include "link/Names.h"
#include "link/input/CsvRecords.h"
#include "link/input/InputCheck.h"
#include "link/input/formats/BilogPar.h"
#include "link/input/formats/FlexmirtPrm.h"
#include "link/input/formats/IclPar.h"
#include "link/input/formats/IrtproPrm.h"
#include "link/input/formats/ParscalePar.h"
#include "link/input/formats/SourceForm.h"
#include "link/models/ItemModels.h"

namespace qz {
namespace {

// The scaling constants of the natural logistic metric and of the normal ogive's approximation.
constexpr double kLogisticD = 1.0;
constexpr double kNormalD = 1.7;

// `value` for a sentence: up to 6 significant digits.
std::string Number(double value) {
  // Six significant digits take at most 13 characters, as in -1.79769e+308, so the buffer has
  // room. The rounding is for messages only: 1.7000001 prints as 1.7.
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// "3 items", "1 item".
std::string Items(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

// True when `text` ends with `end` (lower case) without regard to ASCII case.
bool EndsWithIgnoringCase(const std::string& text, std::string_view end) {
  // Without this test the unsigned subtraction in the loop would wrap for a text shorter than the
  // ending.
  if (text.size() < end.size()) return false;
  for (std::size_t k = 0; k < end.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[text.size() - end.size() + k]);
    if (std::tolower(c) != end[k]) return false;
  }
  return true;
}

// The D_s a format's slopes are on when the user does not say; none for PARSCALE.
std::optional<double> DefaultSourceD(FormFormat format, double runD) {
  switch (format) {
    case FormFormat::table:
      // A table is taken to be on the run's D already, so PutOnRunD leaves its slopes alone unless
      // the user gives another D.
      return runD;
    case FormFormat::mirt:
    case FormFormat::flexmirt:
    case FormFormat::irtpro:
      return kLogisticD;
    case FormFormat::bilog:
    case FormFormat::icl:
      return kNormalD;
    case FormFormat::parscale:
      // ReadFormText turns the missing value into an error that asks for the source D.
      return std::nullopt;
  }
  return std::nullopt;
}

// The items of a program's file (not an item table: ReadTableFile reads those).
SourceForm ReadSourceForm(FormFormat format, std::string_view text, const std::string& file,
                          const ModelMap* map) {
  switch (format) {
    case FormFormat::bilog:
      return ReadBilogParText(text, file);
    case FormFormat::parscale:
      return ReadParscaleParText(text, file);
    case FormFormat::flexmirt:
      return ReadFlexmirtPrmText(text, file);
    case FormFormat::irtpro:
      return ReadIrtproPrmText(text, file);
    case FormFormat::icl:
      // This reader alone takes the map while it reads; for the other formats the map comes in
      // only with ApplyModelMap.
      return ReadIclParText(text, file, map);
    case FormFormat::table:
    case FormFormat::mirt:
      break;
  }
  return SourceForm{};
}

// Gives each item the model map names it, where the file leaves the model to inference; an entry
// that contradicts the file, or a model that cannot be the item's, is an error on its line.
void ApplyModelMap(const ModelLookup& map, SourceForm& form, ProblemList& problems) {
  // The vectors items, origins and lines run in parallel: index i is the same item in all three,
  // so none may be reordered or shortened alone.
  for (std::size_t i = 0; i < form.items.size(); ++i) {
    Item& item = form.items[i];
    const ModelMapEntry* entry = map.Find(item.name);
    if (entry == nullptr || form.origins[i] == ModelOrigin::map) continue;
    const std::string where = " (" + map.file() + ":" + std::to_string(entry->line) + ")";
    const std::string mapped = ModelWord(entry->model);
    if (form.origins[i] == ModelOrigin::file) {
      // An entry that agrees with the file changes nothing, and the origin stays `file`, so
      // StateModels does not count the item as mapped.
      if (entry->model == item.model) continue;
      problems.Error(form.lines[i], "",
                     ItemLabel(item.name) + ": the file names the model " + ModelWord(item.model) +
                         ", the model map " + mapped + where);
    } else if (IsPolytomousModel(entry->model) != IsPolytomousModel(item.model)) {
      // The inferred model already tells whether the item has steps or a single b and c. A map
      // entry may choose another model of the same kind, but cannot turn one kind into the other.
      problems.Error(form.lines[i], "",
                     ItemLabel(item.name) + ": the model map's " + mapped + where +
                         " does not fit a " +
                         (IsPolytomousModel(item.model) ? "polytomous" : "dichotomous") + " item");
    } else if (entry->model != ItemModel::threePL && !IsPolytomousModel(entry->model) &&
               item.c != 0.0) {
      // Of the dichotomous models only 3PL may meet a nonzero c. An entry of 2PL for an item with
      // c = 0.2 is refused here rather than the 0.2 being dropped; with c = 0 the same entry is
      // accepted below.
      problems.Error(form.lines[i], "",
                     ItemLabel(item.name) + ": the model map's " + mapped + where +
                         " has c = 0, the " + "file gives c = " + Number(item.c) + ": use 3PL");
    } else {
      // Only the model and its origin change; the parameters stay as read. The new origin moves
      // the item from the inferred count to the mapped one in StateModels.
      item.model = entry->model;
      form.origins[i] = ModelOrigin::map;
    }
  }
}

void CheckUniqueNames(const SourceForm& form, ProblemList& problems) {
  std::unordered_map<std::string, std::int32_t> seen;
  for (std::size_t i = 0; i < form.items.size(); ++i) {
    const auto [at, fresh] = seen.emplace(form.items[i].name, form.lines[i]);
    if (fresh) continue;
    problems.Error(form.lines[i], "",
                   ItemLabel(form.items[i].name) + " is already the name of the item on line " +
                       std::to_string(at->second));
  }
}

// What is wrong with `item` on the run's D; empty when nothing is.
std::string RangeProblem(const Item& item) {
  // Runs after PutOnRunD, so the slope tested and shown is the rescaled one: -1 in a file on D = 1
  // is reported as -0.588235 when the run's D is 1.7. A product that overflowed to infinity is
  // caught here too.
  if (!(std::isfinite(item.a) && item.a > 0.0)) {
    return "a = " + Number(item.a) + " must be a finite number above 0";
  }
  if (!IsPolytomousModel(item.model)) {
    if (!std::isfinite(item.b)) return "b = " + Number(item.b) + " is not finite";
    // Written as a negated range so that NaN, which fails every comparison, is reported as well. 0
    // is allowed and 1 is not.
    if (!(item.c >= 0.0 && item.c < 1.0)) return "c = " + Number(item.c) + " is outside [0, 1)";
    return "";
  }
  if (item.steps.empty()) return "a polytomous item needs two categories at least";
  for (std::size_t k = 0; k < item.steps.size(); ++k) {
    const std::string bk = "b" + std::to_string(k + 1);
    if (!std::isfinite(item.steps[k])) return bk + " = " + Number(item.steps[k]) + " is not finite";
    // Only GRM needs ordered steps, and the first has none before it. Equal neighbours are refused
    // too: steps -1, 0.5, 0.5 stop at k = 2 with b3 = 0.5 not above b2 = 0.5.
    if (item.model != ItemModel::grm || k == 0 || item.steps[k] > item.steps[k - 1]) continue;
    return "GRM thresholds must increase: " + bk + " = " + Number(item.steps[k]) +
           " is not above b" + std::to_string(k) + " = " + Number(item.steps[k - 1]);
  }
  return "";
}

void CheckRanges(const std::vector<Item>& items, const std::vector<std::int32_t>& lines,
                 ProblemList& problems) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // RangeProblem returns at the first thing wrong, so an item adds one error at most.
    const std::string problem = RangeProblem(items[i]);
    if (!problem.empty()) problems.Error(lines[i], "", ItemLabel(items[i].name) + ": " + problem);
  }
}

// Puts every slope on the run's D (a_t = a_s · D_s / D_t) and frees the slope of the 1PL and PCM
// items that are no longer at 1; adds the sentences that say what changed.
void PutOnRunD(std::vector<Item>& items, double runD, FormSource& source) {
  // Keyed by the model before its slope was freed; the ordered map gives the sentences below a
  // fixed order.
  std::map<ItemModel, std::size_t> freed;
  for (Item& item : items) {
    const double sourceD =
        IsPolytomousModel(item.model) ? source.polytomousSourceD : source.sourceD;
    // Keeps the product a * D unchanged: a = 1.2 on D = 1.7 becomes 2.04 on D = 1. Equal Ds skip
    // the arithmetic, since multiplying and dividing by the same number could still change the
    // last bit.
    if (sourceD != runD) item.a = item.a * sourceD / runD;
    // The comparison is exact and applies without rescaling too: a fixed-slope item whose file
    // gives a = 0.8 is also freed. Without this step the model would claim a slope of 1 that the
    // item does not have.
    if (!FixesSlope(item.model) || item.a == 1.0) continue;
    ++freed[item.model];
    item.model = FreeSlopeModel(item.model);
  }
  const auto rescaled = [&](double sourceD, const char* which) {
    if (sourceD == runD) return;
    source.assumptions.push_back(
        std::string(which) + "slopes put on the run's D = " + Number(runD) +
        " from D = " + Number(sourceD) + ": a * " + Number(sourceD) + " / " + Number(runD));
  };
  // Two sentences are needed only when the Ds differ, and `rescaled` stays silent for one that
  // equals the run's. ICL on its defaults with a run D of 1.7 thus reports the polytomous slopes
  // alone.
  if (source.sourceD == source.polytomousSourceD) {
    rescaled(source.sourceD, "");
  } else {
    rescaled(source.sourceD, "dichotomous items' ");
    rescaled(source.polytomousSourceD, "polytomous items' ");
  }
  for (const auto& [model, count] : freed) {
    source.assumptions.push_back(Items(count) + " of the " + ModelWord(model) +
                                 " model, whose slope is not 1 on the run's D, read as " +
                                 ModelWord(FreeSlopeModel(model)));
  }
}

// The sentences of how the models of `items` were decided (origins[i]: item i's), with counts.
void StateModels(const std::vector<Item>& items, const std::vector<ModelOrigin>& origins,
                 FormFormat format, FormSource& source) {
  std::map<ItemModel, std::size_t> inferred;
  std::size_t mapped = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Items whose model the file itself names fall in neither count and get no sentence.
    if (origins[i] == ModelOrigin::inferred) ++inferred[items[i].model];
    if (origins[i] == ModelOrigin::map) ++mapped;
  }
  if (mapped > 0)
    source.assumptions.push_back("models of " + Items(mapped) + " from the model map");
  if (inferred.empty()) return;
  std::string counts;
  std::size_t total = 0;
  for (const auto& [model, count] : inferred) {
    counts +=
        std::string(counts.empty() ? "" : ", ") + ModelWord(model) + " " + std::to_string(count);
    total += count;
  }
  // This only words the rule; the models were inferred earlier, by the readers. A change to the
  // inference there has to be matched here.
  const std::string rule = format == FormFormat::icl
                               ? "3PL where c != 0, else 2PL; a line of two values, or of four "
                                 "and more, GPCM"
                               : "3PL where c != 0, else 2PL";
  source.assumptions.push_back("models of " + Items(total) + " inferred (" + rule + "): " + counts);
}

// An item table of `form`'s items, whatever the reading found; `ok` when it found no error.
ItemTable TableOf(SourceForm& form, std::vector<InputProblem>& problems) {
  ItemTable table;
  table.file = form.file;
  table.problems = std::move(problems);
  InLineOrder(table.problems);
  table.ok = !HasError(table.problems) && !form.items.empty();
  if (table.ok) {
    // The items move before the layout is worked out, because form.items must not be read after
    // the move. When the table is not ok they stay in `form`, and the caller gets the problems
    // alone.
    table.items = std::move(form.items);
    table.lines = std::move(form.lines);
    table.layout = ItemTableLayoutFor(table.items);
  }
  return table;
}

// A program's file: read, the model map applied, names checked, put on the run's D, checked.
ItemTable ReadProgramFile(std::string_view text, const std::string& fileName,
                          const FormOptions& options, FormSource& source) {
  SourceForm form = ReadSourceForm(source.format, text, fileName, options.modelMap);
  std::vector<InputProblem> problems = std::move(form.problems);
  // The list writes straight into `problems`, which is why WarnOfUnusedMapEntries can append to
  // the same vector in between. Its error count starts at 0 and leaves out what the reader
  // reported.
  ProblemList list(problems);
  if (form.ok) {
    ApplyModelMap(ModelLookup(options.modelMap), form, list);
    WarnOfUnusedMapEntries(options.modelMap, form.items, "file", problems);
    CheckUniqueNames(form, list);
    // Has to come after the map is applied, which settles the origins, and before PutOnRunD, which
    // may replace a fixed-slope model and so alter the counts.
    StateModels(form.items, form.origins, source.format, source);
    PutOnRunD(form.items, options.runD, source);
    CheckRanges(form.items, form.lines, list);
  }
  return TableOf(form, problems);
}

// True when a table names its models in a column.
bool NamesModels(const TableLayout& layout) {
  for (const TableColumn& column : layout.columns) {
    if (column.use == ColumnUse::model || column.use == ColumnUse::itemType) return true;
  }
  return false;
}

// An item table or the mirt route's CSV, put on the run's D.
ItemTable ReadTableFile(std::string_view text, const std::string& fileName,
                        const FormOptions& options, FormSource& source) {
  ItemTableOptions tableOptions;
  tableOptions.modelMap = options.modelMap;
  tableOptions.mirtRoute = source.format == FormFormat::mirt;
  ItemTable table = ReadItemTableText(text, fileName, tableOptions);
  if (!table.ok) return table;
  // Without a model column each model came from the map or from the columns.
  if (!NamesModels(table.layout)) {
    const ModelLookup map(options.modelMap);
    std::vector<ModelOrigin> origins;
    for (const Item& item : table.items) {
      // The lookup uses the same map that was handed to the table reader, so a name found in it
      // counts as mapped and the rest as inferred from the columns.
      origins.push_back(map.Find(item.name) != nullptr ? ModelOrigin::map : ModelOrigin::inferred);
    }
    StateModels(table.items, origins, source.format, source);
  }
  PutOnRunD(table.items, options.runD, source);
  ProblemList problems(table.problems);
  CheckRanges(table.items, table.lines, problems);
  InLineOrder(table.problems);
  // Unlike in TableOf, the items are already in the table here, so they and their lines must be
  // cleared for a failed table to hold none.
  if (HasError(table.problems)) {
    table.ok = false;
    table.items.clear();
    table.lines.clear();
  }
  return table;
}

// A failed reading of `fileName` with one error on line 0.
FormRead FailedRead(const std::string& fileName, FormSource source, const std::string& error) {
  FormRead read;
  read.table.file = fileName;
  read.table.problems.emplace_back(InputProblem::Severity::error, 0, error);
  read.source = std::move(source);
  return read;
}

}  // namespace

bool FormatOfFileName(const std::string& file, FormFormat& format, std::string& why) {
  if (EndsWithIgnoringCase(file, "-prm.txt")) {
    why = "flexMIRT and IRTPRO both write -prm.txt files: name the format (flexmirt or irtpro)";
    return false;
  }
  if (EndsWithIgnoringCase(file, ".par")) {
    why =
        "BILOG-MG, PARSCALE and ICL all write .par files: name the format (bilog, parscale or "
        "icl)";
    return false;
  }
  // Every other name means a table, so the mirt format is never picked from a name and must come
  // from the options. On a false return `format` is left untouched.
  format = FormFormat::table;
  return true;
}

FormRead ReadFormText(std::string_view text, const std::string& fileName,
                      const FormOptions& options) {
  FormSource source;
  source.file = fileName;
  if (options.format) {
    source.format = *options.format;
  } else {
    std::string why;
    if (!FormatOfFileName(fileName, source.format, why)) return FailedRead(fileName, source, why);
  }
  // A D from the user wins over the format's default, for tables as well.
  const std::optional<double> sourceD =
      options.sourceD ? options.sourceD : DefaultSourceD(source.format, options.runD);
  if (!sourceD) {
    return FailedRead(fileName, source,
                      std::string(FormFormatTitle(source.format)) +
                          " files do not record their metric and the program has no default "
                          "that can be assumed: give the source D (1 for the logistic metric, "
                          "1.7 for the normal)");
  }
  source.sourceDGiven = options.sourceD.has_value();
  source.sourceD = *sourceD;
  // For ICL the source D, given or default, covers the dichotomous items only; the polytomous ones
  // are always taken on D = 1. With a run D of 1, a dichotomous slope of 0.8 on 1.7 becomes 1.36
  // while a polytomous 0.8 stays.
  source.polytomousSourceD = source.format == FormFormat::icl ? kLogisticD : *sourceD;
  FormRead read;
  read.table = source.format == FormFormat::table || source.format == FormFormat::mirt
                   ? ReadTableFile(text, fileName, options, source)
                   : ReadProgramFile(text, fileName, options, source);
  // Moved only now, because the readers above add their assumptions to `source` by reference.
  read.source = std::move(source);
  return read;
}

FormRead ReadFormFile(const std::string& path, const FormOptions& options) {
  std::string text, error;
  if (!ReadWholeFile(path, text, error)) {
    FormSource source;
    source.file = path;
    return FailedRead(path, source, error);
  }
  // The path serves both as the name in messages and as the hint for the format, so "-" for
  // standard input reads as a table unless the options name a format.
  return ReadFormText(text, path, options);
}

std::string FormSourceSummary(const FormSource& source) {
  // A given D is labelled so even when it equals the default.
  const char* origin = source.sourceDGiven                  ? " (given)"
                       : source.format == FormFormat::table ? " (the run's D)"
                                                            : " (the format's default)";
  std::string text =
      std::string(FormFormatTitle(source.format)) + ", source D " + Number(source.sourceD) + origin;
  if (source.polytomousSourceD != source.sourceD) {
    text += ", polytomous items on D " + Number(source.polytomousSourceD);
  }
  return text;
}

}  // namespace qz

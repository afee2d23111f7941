/*
 * Turns a delimited table of item parameters into checked items, and items back into table text. A
 * header row is mapped to column positions first; each later row is then read against those
 * positions, its model decided before its values are checked, because the model says which cells
 * are required or forbidden. Problems are gathered along the way, so one reading can report
 * several, but a single error leaves the result without items. A model map, read by the same CSV
 * route, can name the models the table leaves open. The writer reuses the layout the reader kept,
 * so a table can be written back with its own columns.
 */
#include "link/input/ItemTable.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "link/Names.h"
#include "link/models/ItemModels.h"
#include "link/models/Transform.h"

namespace qz {
namespace {

// Highest k of a b_k column: a bound on the categories an item may have (k + 1).
constexpr std::int32_t kMaxStep = 999;
// The one value the fixed slope of 1PL and PCM, and the upper asymptote, may take.
constexpr double kFixedSlope = 1.0;
// Both constants are compared exactly, with no tolerance: a slope of 1.0001 counts as free, and an
// upper asymptote of 0.999 is refused.
constexpr double kUpperAsymptote = 1.0;

// An estimation package's item types (the itemtype column) and the models they are.
struct ItemTypeWord {
  const char* word;
  ItemModel model;
};
// There is no row for PCM: it shares the word Rasch with 1PL, and ModelOfCell tells the two apart
// by which b cells the row fills.
constexpr ItemTypeWord kItemTypes[] = {{"Rasch", ItemModel::onePL},
                                       {"2PL", ItemModel::twoPL},
                                       {"3PL", ItemModel::threePL},
                                       {"graded", ItemModel::grm},
                                       {"gpcm", ItemModel::gpcm}};
// These two lists serve error messages alone and are kept by hand: a type added to kItemTypes must
// be added here too, or the message will leave it out.
constexpr char kItemTypeList[] = "Rasch, 2PL, 3PL, graded or gpcm";
constexpr char kModelList[] = "1PL, 2PL, 3PL, GRM, GPCM or PCM";

// The inverse of kItemTypes for the writer. 1PL and PCM both become Rasch, so the written word
// alone does not tell them apart; the reader recovers the model from b against b1, b2, ..., which
// is why MissingColumn insists on a b column for 1PL. Models without a case of their own use their
// ModelWord.
const char* ItemTypeOf(ItemModel model) {
  switch (model) {
    case ItemModel::onePL:
    case ItemModel::pcm:
      return "Rasch";
    case ItemModel::grm:
      return "graded";
    case ItemModel::gpcm:
      return "gpcm";
    default:
      return ModelWord(model);
  }
}

// k of a header b_k (k from 1 to kMaxStep, no leading zero); false for any other header.
bool StepOfHeader(std::string_view header, std::int32_t& k) {
  // Refusing a zero right after the letter rules out b0 and also b01, which would otherwise name
  // the same step as b1.
  if (header.size() < 2 || (header[0] != 'b' && header[0] != 'B') || header[1] == '0') {
    return false;
  }
  const char* const end = header.data() + header.size();
  // from_chars stops at the first character it cannot use, so b2x is caught by stop != end, and a
  // number too large for k by the error code. It does accept a minus sign, hence the test k >= 1
  // for b-1. The upper bound also limits how far SlotOf can grow the steps: b1000 is no step.
  const auto [stop, error] = std::from_chars(header.data() + 1, end, k);
  return error == std::errc() && stop == end && k >= 1 && k <= kMaxStep;
}

// True for a header of mirt's coefficients that IRTpars did not convert: a1, a2, ... (slopes of
// several dimensions) and d, d1, d2, ... (intercepts).
bool IsUnconvertedHeader(std::string_view header) {
  if (header.empty() ||
      (header[0] != 'a' && header[0] != 'A' && header[0] != 'd' && header[0] != 'D')) {
    return false;
  }
  // A lone a is the ordinary slope and passes, while a lone d is an intercept and does not. With
  // more characters, everything after the letter must be a digit: a1 and d2 match, a1x does not.
  if (header.size() == 1) return header[0] == 'd' || header[0] == 'D';
  return header.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

// The tests run in order and the first match wins. An empty header stands for the names only in
// the first column, as a table written with row names has it. K is taken only on the mirt route
// and only as a capital; elsewhere it falls through like an unknown header and keeps the column's
// initial use.
TableColumn ClassifyHeader(const std::string& header, bool first, bool mirtRoute) {
  TableColumn column;
  column.header = header;
  std::int32_t k = 0;
  if ((first && header.empty()) || SameWord(header, "item") || SameWord(header, "name")) {
    column.use = ColumnUse::name;
  } else if (SameWord(header, "model")) {
    column.use = ColumnUse::model;
  } else if (SameWord(header, "itemtype")) {
    column.use = ColumnUse::itemType;
  } else if (SameWord(header, "a")) {
    column.use = ColumnUse::a;
  } else if (SameWord(header, "b")) {
    column.use = ColumnUse::b;
  } else if (StepOfHeader(header, k)) {
    column.use = ColumnUse::step;
    column.step = k;
  } else if (SameWord(header, "c") || SameWord(header, "g")) {
    column.use = ColumnUse::c;
  } else if (SameWord(header, "u")) {
    column.use = ColumnUse::u;
  } else if (mirtRoute && header == "K") {
    column.use = ColumnUse::categories;
  }
  return column;
}

// Where each used column of a layout is; -1 for a column the table does not have.
struct ColumnIndex {
  int name = -1;
  int model = -1;  // the model or the itemtype column
  // Set together with the model slot by PlaceColumn, so it says which vocabulary the column at
  // that position uses: item types when true, model words when false.
  bool itemTypes = false;
  int a = -1;
  int b = -1;
  int c = -1;
  int u = -1;
  int categories = -1;
  std::vector<int> steps;  // steps[k - 1]: the column of b_k
};

// The slot of `column` in `index`: one for each kind of column, one for each k of the steps
// (grown to hold it); null for an ignored column.
int* SlotOf(ColumnIndex& index, const TableColumn& column) {
  switch (column.use) {
    case ColumnUse::name:
      return &index.name;
    case ColumnUse::model:
    case ColumnUse::itemType:
      return &index.model;
    case ColumnUse::a:
      return &index.a;
    case ColumnUse::b:
      return &index.b;
    case ColumnUse::step: {
      const auto k = static_cast<std::size_t>(column.step);
      if (index.steps.size() < k) index.steps.resize(k, -1);
      return &index.steps[k - 1];
    }
    case ColumnUse::c:
      return &index.c;
    case ColumnUse::u:
      return &index.u;
    case ColumnUse::categories:
      return &index.categories;
    case ColumnUse::ignored:
      return nullptr;
  }
  return nullptr;
}

// Records column `i` of `layout` in `index`; false, with its error, for a second one of a kind.
bool PlaceColumn(const TableLayout& layout, std::size_t i, std::int32_t line, ColumnIndex& index,
                 ProblemList& problems) {
  const TableColumn& column = layout.columns[i];
  const std::string label = ColumnLabel(column.header, i);
  if (column.use == ColumnUse::ignored) {
    problems.Warning(line, label, "not a column of an item table; ignored");
    return true;
  }
  int* slot = SlotOf(index, column);
  // Columns that share a slot collide here, so a table with both model and itemtype is refused
  // rather than one of them being preferred. The slot still holds the earlier column, which the
  // message names.
  if (*slot >= 0) {
    problems.Error(line, label,
                   "a second " +
                       ColumnLabel(layout.columns[static_cast<std::size_t>(*slot)].header,
                                   static_cast<std::size_t>(*slot)) +
                       " (item and name, model and itemtype, c and g are one column each)");
    return false;
  }
  *slot = static_cast<int>(i);
  if (column.use == ColumnUse::itemType) index.itemTypes = true;
  return true;
}

// Reads the header row into `layout` and `index`; false, with the errors, when it cannot serve.
bool ReadHeader(const CsvRecord& header, bool mirtRoute, TableLayout& layout, ColumnIndex& index,
                ProblemList& problems) {
  bool ok = true;
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    const std::string& text = header.fields[i].text;
    layout.columns.push_back(ClassifyHeader(text, i == 0, mirtRoute));
    if (mirtRoute && IsUnconvertedHeader(text)) {
      problems.Error(header.line, ColumnLabel(text, i),
                     "a coefficient of a multidimensional or unconverted model: write the "
                     "coefficients of a unidimensional model with coef(mod, IRTpars = TRUE, "
                     "simplify = TRUE)");
      ok = false;
    }
  }
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    // PlaceColumn stands on the left of && so that it runs for each column even after a failure;
    // the other way round, the first bad column would hide the problems of those after it.
    ok = PlaceColumn(layout, i, header.line, index, problems) && ok;
  }
  if (index.name < 0) {
    problems.Error(header.line, "",
                   "no column of item names: name one 'item' (or leave the first column's "
                   "header empty)");
    ok = false;
  }
  if (index.b < 0 && index.steps.empty()) {
    problems.Error(header.line, "",
                   "no column of b values: give 'b' for dichotomous items, 'b1', 'b2', ... for "
                   "polytomous ones");
    ok = false;
  }
  // Steps must run from b1 without a gap. With b1 and b3 alone, steps is {column of b1, -1, column
  // of b3}: k = 1 is empty, and the error is placed at b3 and names b2. The last slot is a real
  // column, since the vector grows only to hold a step about to be placed, so back() can serve as
  // an index. Row reading relies on this, as it looks up each step's column.
  for (std::size_t k = 0; k < index.steps.size(); ++k) {
    if (index.steps[k] >= 0) continue;
    const auto last = static_cast<std::size_t>(index.steps.back());
    problems.Error(header.line, ColumnLabel(layout.columns[last].header, last),
                   "there is no column b" + std::to_string(k + 1) + " before it");
    ok = false;
    break;
  }
  return ok;
}

// One numeric cell of a row: given or empty, its value and its text as written.
struct Value {
  bool given = false;
  double number = 0.0;
  // A view into the row's own cell, kept so that messages can quote the number as the user wrote
  // it. It is valid only while that CsvRecord lives.
  std::string_view text;
};

// Reads the rows of one table against its header.
class RowReader {
 public:
  // Keeps references to all four arguments, so they must outlive the reader. One reader serves all
  // rows of a table; its value fields are overwritten on each Read.
  RowReader(const TableLayout& layout, const ColumnIndex& index, const ModelLookup& map,
            ProblemList& problems)
      : layout_(layout), index_(index), map_(map), problems_(problems) {}

  // Reads `row` into `item`; false, with the errors, when the row is not an item.
  bool Read(const CsvRecord& row, Item& item) {
    row_ = &row;
    // The problem list is shared by the whole table, so a row is judged by whether the count rose
    // during its own reading, not by whether it is zero.
    const std::size_t errorsBefore = problems_.errors();
    if (row.fields.size() > layout_.columns.size()) {
      problems_.Error(row.line, "",
                      "the row has " + std::to_string(row.fields.size()) + " cells, the header " +
                          std::to_string(layout_.columns.size()));
      return false;
    }
    ReadName(item);
    ReadValues();
    // A row with a bad name or number stops here: the name is the key into the model map, and an
    // unreadable b counts as not given, which could make DecideModel pick another model and report
    // a misleading second error.
    if (problems_.errors() != errorsBefore) return false;
    if (!DecideModel(item.name, item.model)) return false;
    if (IsPolytomousModel(item.model)) {
      ReadPolytomous(item);
    } else {
      ReadDichotomous(item);
    }
    // From here on the checks no longer stop at the first error, so a row can report a bad slope,
    // a bad u and a wrong K together. The item may be partly filled by then; the false result
    // keeps it out of the table.
    CheckUpperAsymptote();
    CheckCategories(item);
    return problems_.errors() == errorsBefore;
  }

 private:
  // An absent column (-1) and a row that ends before the column both give an empty view. Short
  // rows are therefore accepted, their missing trailing cells reading as empty, while a row longer
  // than the header is an error in Read.
  std::string_view Cell(int column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= row_->fields.size()) return {};
    return row_->fields[static_cast<std::size_t>(column)].text;
  }

  // The label of column `column`, or `fallback` quoted for a column the table does not have.
  std::string Label(int column, const char* fallback) const {
    if (column < 0) return std::string("column '") + fallback + "'";
    return ColumnLabel(layout_.columns[static_cast<std::size_t>(column)].header,
                       static_cast<std::size_t>(column));
  }
  // The label of b_(k+1), which the table may not have (a polytomous item in a table of b alone).
  std::string StepLabel(std::size_t k) const {
    const int column = k < index_.steps.size() ? index_.steps[k] : -1;
    return Label(column, ("b" + std::to_string(k + 1)).c_str());
  }

  void Fail(const std::string& label, const std::string& message) {
    problems_.Error(row_->line, label, message);
  }

  void ReadName(Item& item) {
    const std::string_view name = Cell(index_.name);
    const std::string label = Label(index_.name, "item");
    if (name.empty()) {
      Fail(label, "the item has no name");
    } else if (!IsValidName(name)) {
      Fail(label, "the name '" + Shown(name) + "' is not UTF-8 text without control bytes");
    } else {
      item.name = std::string(name);
    }
  }

  // The value is reset first so that nothing from the previous row survives in it. An empty cell
  // is no error here, just not given; whether it is required depends on the model, which is not
  // known yet.
  void ReadValue(int column, const char* fallback, Value& value) {
    value = Value();
    value.text = Cell(column);
    const CellNumber kind = ReadNumberCell(value.text, value.number);
    value.given = kind == CellNumber::number;
    if (kind != CellNumber::number && kind != CellNumber::empty) {
      Fail(Label(column, fallback), NumberProblem(kind, value.text));
    }
  }

  void ReadValues() {
    ReadValue(index_.a, "a", a_);
    ReadValue(index_.b, "b", b_);
    ReadValue(index_.c, "c", c_);
    ReadValue(index_.u, "u", u_);
    // Sized by the header rather than by the row, so steps_[k] stands for b_(k+1) in each row and
    // the later gap check can see which ones are empty.
    steps_.assign(index_.steps.size(), Value());
    for (std::size_t k = 0; k < steps_.size(); ++k) {
      ReadValue(index_.steps[k], "b", steps_[k]);
    }
  }

  std::size_t GivenSteps() const {
    std::size_t given = 0;
    for (const Value& step : steps_) given += step.given ? 1 : 0;
    return given;
  }

  // The model the model column names; false (with its error) for an unknown word, and `named`
  // false for an empty cell.
  bool ModelOfCell(ItemModel& model, bool& named) {
    const std::string_view word = Cell(index_.model);
    named = !IsEmptyCell(word);
    if (!named) return true;
    const std::string label = Label(index_.model, "model");
    if (!index_.itemTypes) {
      if (ModelOfWord(std::string(word), model)) return true;
      Fail(label, "'" + Shown(word) + "' is not a model: use " + kModelList);
      return false;
    }
    for (const ItemTypeWord& type : kItemTypes) {
      if (!SameWord(word, type.word)) continue;
      model = type.model;
      // Rasch: a dichotomous item with b, a partial credit item with steps only.
      if (model == ItemModel::onePL && !b_.given && GivenSteps() > 0) model = ItemModel::pcm;
      return true;
    }
    Fail(label, "the item type '" + Shown(word) + "' is not supported: use " + kItemTypeList);
    return false;
  }

  // The model the columns decide when nothing names it.
  bool ModelOfColumns(ItemModel& model) {
    // A lone b1 may stand for the b of a dichotomous item and passes. Two or more steps, or a
    // single one that is not b1, can only be polytomous, and GRM and GPCM read the same numbers
    // differently, so no default is chosen.
    if (GivenSteps() > 1 || (GivenSteps() == 1 && !steps_[0].given)) {
      Fail(StepLabel(1),
           std::string("no model is given and several b values may be GRM thresholds or "
                       "GPCM steps: add a model column or name the item in a model map"));
      return false;
    }
    if (!b_.given && GivenSteps() == 0) {
      Fail(Label(index_.b, "b"), "no b value, and no model is given");
      return false;
    }
    // A c of exactly 0 counts as no c: b = 0.3 with c = 0 gives 2PL, with c = 0.2 gives 3PL. The
    // range of c is checked later, so c = 1.5 is first taken as 3PL and then refused by
    // ReadLowerAsymptote.
    model = c_.given && c_.number != 0.0 ? ItemModel::threePL : ItemModel::twoPL;
    return true;
  }

  // Settles the model from three sources: the cell, the model map, then the filled columns. The
  // map can fill in for an empty cell but cannot overrule a filled one: they must agree, after
  // Rasch has been resolved to 1PL or PCM. The columns decide only when the table has no model
  // column at all; an empty cell in an existing one is an error unless the map names the item.
  bool DecideModel(const std::string& name, ItemModel& model) {
    bool named = false;
    if (index_.model >= 0 && !ModelOfCell(model, named)) return false;
    if (const ModelMapEntry* mapped = map_.Find(name)) {
      const ModelMapEntry& entry = *mapped;
      if (named && entry.model != model) {
        Fail(Label(index_.model, "model"), std::string(ModelWord(model)) +
                                               " disagrees with the model map's " +
                                               ModelWord(entry.model) + " (" + map_.file() + ":" +
                                               std::to_string(entry.line) + ")");
        return false;
      }
      model = entry.model;
      return true;
    }
    if (named) return true;
    if (index_.model >= 0) {
      Fail(Label(index_.model, "model"), "the model is empty: give one of " +
                                             std::string(kModelList) +
                                             ", or name it in a model "
                                             "map");
      return false;
    }
    return ModelOfColumns(model);
  }

  void ReadSlope(ItemModel model, Item& item) {
    const std::string label = Label(index_.a, "a");
    const std::string word = ModelWord(model);
    // For 1PL and PCM the a column is optional, and a given value must be exactly 1. The item gets
    // a = 1 either way, so later code can use the slope without asking for the model.
    if (FixesSlope(model)) {
      item.a = kFixedSlope;
      if (a_.given && a_.number != kFixedSlope) {
        Fail(label, "the " + word + " model fixes a = 1; for a = " + Shown(a_.text) + " use " +
                        ModelWord(FreeSlopeModel(model)));
      }
      return;
    }
    if (!a_.given) {
      Fail(label, "a is required for " + word);
    } else if (!(a_.number > 0.0)) {
      Fail(label, "a = " + Shown(a_.text) + " must be above 0");
    }
    item.a = a_.number;
  }

  void ReadDichotomous(Item& item) {
    const std::string word = ModelWord(item.model);
    // A dichotomous item may give its difficulty under b or b1, since a table that mixes item
    // kinds may have either column. Both may be filled if the numbers are equal; b = 0.5 with b1 =
    // 0.7 is an error, as nothing says which one is meant.
    const Value first = steps_.empty() ? Value() : steps_[0];
    if (b_.given && first.given && b_.number != first.number) {
      Fail(StepLabel(0), "b = " + Shown(b_.text) + " and b1 = " + Shown(first.text) +
                             " differ: give the item's b once");
    } else if (!b_.given && !first.given) {
      Fail(index_.b >= 0 || steps_.empty() ? Label(index_.b, "b") : StepLabel(0),
           "a " + word + " item needs b");
    }
    item.b = b_.given ? b_.number : first.number;
    // Starts at b2, since b1 was dealt with above. Only the first surplus value is reported, so a
    // row of five steps under 2PL gives one error instead of four.
    for (std::size_t k = 1; k < steps_.size(); ++k) {
      if (!steps_[k].given) continue;
      Fail(StepLabel(k), "a " + word + " item has one b; leave b" + std::to_string(k + 1) +
                             " empty or name a polytomous model");
      break;
    }
    ReadSlope(item.model, item);
    ReadLowerAsymptote(item);
  }

  void ReadLowerAsymptote(Item& item) {
    const std::string label = Label(index_.c, "c");
    // 3PL requires c to be written even when it is 0; an empty cell is not taken as zero. For the
    // other dichotomous models an empty c and c = 0 mean the same, and item.c keeps its initial
    // value.
    if (item.model == ItemModel::threePL) {
      if (!c_.given) {
        Fail(label, "c is required for 3PL");
      } else if (!(c_.number >= 0.0 && c_.number < 1.0)) {
        Fail(label, "c = " + Shown(c_.text) + " is outside [0, 1)");
      }
      item.c = c_.number;
    } else if (c_.given && c_.number != 0.0) {
      Fail(label, std::string("a ") + ModelWord(item.model) +
                      " item has c = 0; for c = " + Shown(c_.text) + " use 3PL");
    }
  }

  void ReadPolytomous(Item& item) {
    const std::string word = ModelWord(item.model);
    if (b_.given) {
      Fail(Label(index_.b, "b"),
           "a " + word + " item has no single b: give its values as b1, b2, ... and leave b empty");
    }
    // Counts the unbroken run of filled steps from b1; it sets the number of categories, count +
    // 1. Empty cells after the run are normal for an item with fewer categories than the table's
    // widest. With b1 = -1, b2 empty and b3 = 1, count is 1 and the error is put at b3, naming b2
    // as the gap.
    std::size_t count = 0;
    while (count < steps_.size() && steps_[count].given) ++count;
    for (std::size_t k = count; k < steps_.size(); ++k) {
      if (!steps_[k].given) continue;
      Fail(StepLabel(k), "b" + std::to_string(k + 1) + " follows an empty b" +
                             std::to_string(count + 1) + ": the b values must have no gap");
      break;
    }
    if (count == 0)
      Fail(StepLabel(0), "a " + word + " item needs two categories at least: give b1");
    // Appends, so the item must arrive with no steps; ReadRows hands over a new Item for each row.
    for (std::size_t k = 0; k < count; ++k) item.steps.push_back(steps_[k].number);
    // Only GRM needs ordered values, as its b values are thresholds of cumulative probabilities.
    // The steps of GPCM and PCM may fall as well as rise and are taken as given.
    if (item.model == ItemModel::grm) CheckThresholdsIncrease(count);
    if (c_.given && c_.number != 0.0) {
      Fail(Label(index_.c, "c"), "a " + word + " item has no c: leave it empty");
    }
    ReadSlope(item.model, item);
  }

  void CheckThresholdsIncrease(std::size_t count) {
    for (std::size_t k = 1; k < count; ++k) {
      // The increase must be strict: thresholds 0.5 and 0.5 fail, since they would leave the
      // category between them with no probability.
      if (steps_[k].number > steps_[k - 1].number) continue;
      Fail(StepLabel(k), "GRM thresholds must increase: b" + std::to_string(k + 1) + " = " +
                             Shown(steps_[k].text) + " is not above b" + std::to_string(k) + " = " +
                             Shown(steps_[k - 1].text));
      return;
    }
  }

  // Applies to polytomous rows too: a filled u must be 1 whatever the model.
  void CheckUpperAsymptote() {
    if (!u_.given || u_.number == kUpperAsymptote) return;
    Fail(Label(index_.u, "u"), "u = " + Shown(u_.text) +
                                   ": the four-parameter model is not supported (u must be 1 or "
                                   "empty)");
  }

  // The K column of the mirt route: the item's categories, as its b values give them.
  void CheckCategories(const Item& item) {
    const std::string_view text = Cell(index_.categories);
    if (IsEmptyCell(text)) return;
    // The count comes from the values just read: b1 to b3 make four categories, so K must be 4,
    // and a dichotomous item needs K = 2. This is why the check runs after the item's steps are
    // filled. An empty K is not checked.
    const std::size_t categories = IsPolytomousModel(item.model) ? item.steps.size() + 1 : 2;
    double given = 0.0;
    if (ReadNumberCell(text, given) == CellNumber::number &&
        given == static_cast<double>(categories)) {
      return;
    }
    Fail(Label(index_.categories, "K"), "K = " + Shown(text) + ", but the " +
                                            ModelWord(item.model) + " item's b values give " +
                                            std::to_string(categories) + " categories");
  }

  const TableLayout& layout_;
  const ColumnIndex& index_;
  const ModelLookup& map_;
  ProblemList& problems_;
  const CsvRecord* row_ = nullptr;  // the row being read, set by Read
  Value a_, b_, c_, u_;
  std::vector<Value> steps_;
};

void ReadRows(const CsvFile& csv, const ColumnIndex& index, const ItemTableOptions& options,
              ItemTable& table, ProblemList& problems) {
  const ModelLookup map(options.modelMap);
  RowReader reader(table.layout, index, map, problems);
  std::unordered_map<std::string, std::int32_t> seen;
  // Record 0 is the header, which ReadTable has already read.
  for (std::size_t r = 1; r < csv.records.size(); ++r) {
    const CsvRecord& row = csv.records[r];
    if (problems.Full(row.line)) return;
    Item item;
    if (!reader.Read(row, item)) continue;
    const auto [at, fresh] = seen.emplace(item.name, row.line);
    if (!fresh) {
      problems.Error(row.line, ColumnLabel(table.layout.columns[index.name].header, index.name),
                     "'" + Shown(item.name) + "' is already the name of the item on line " +
                         std::to_string(at->second));
      continue;
    }
    // items and lines grow together, so lines[i] is the line of items[i]; a change that adds to
    // one must add to the other.
    table.items.push_back(std::move(item));
    table.lines.push_back(row.line);
  }
}

// Joins the steps for both text and file input. Rows are read only if the header could serve,
// since RowReader depends on the name column and gap-free steps that ReadHeader ensures. The
// separator and layout are kept in the result so that WriteItemTable can produce the same form
// again.
ItemTable ReadTable(const CsvFile& csv, const ItemTableOptions& options) {
  ItemTable table;
  table.file = csv.file;
  table.problems = csv.problems;
  table.layout.separator = csv.separator;
  ProblemList problems(table.problems);
  if (csv.ok && csv.records.empty())
    problems.Error(0, "", "the table is empty: it needs a header row");
  ColumnIndex index;
  if (csv.ok && !csv.records.empty() &&
      ReadHeader(csv.records[0], options.mirtRoute, table.layout, index, problems)) {
    ReadRows(csv, index, options, table, problems);
    WarnOfUnusedMapEntries(options.modelMap, table.items, "table", table.problems);
    if (csv.records.size() == 1) problems.Error(0, "", "the table has no items");
  }
  table.ok = csv.ok && problems.errors() == 0 && !csv.records.empty();
  InLineOrder(table.problems);
  // A table is taken whole or not at all: with one bad row among forty, no items are returned, so
  // a caller cannot go on with a silently shortened list. The problems and the layout stay.
  if (!table.ok) {
    table.items.clear();
    table.lines.clear();
  }
  return table;
}

// The row of one model map against its columns; false, with its error, when it is no entry.
bool ReadMapRow(const CsvRecord& row, std::size_t columns, int name, int model,
                ProblemList& problems, ModelMapEntry& entry) {
  if (row.fields.size() > columns) {
    problems.Error(row.line, "", "the row has more cells than the header");
    return false;
  }
  // A row shorter than the header yields an empty cell instead of an access past its end. The
  // columns themselves are known to be present, as ReadMap calls this only when both were found.
  const auto cell = [&](int column) {
    return static_cast<std::size_t>(column) < row.fields.size()
               ? std::string_view(row.fields[static_cast<std::size_t>(column)].text)
               : std::string_view();
  };
  entry.line = row.line;
  if (!IsValidName(cell(name))) {
    problems.Error(row.line, "column 'item'", "'" + Shown(cell(name)) + "' is not an item name");
    return false;
  }
  entry.name = std::string(cell(name));
  if (!ModelOfWord(std::string(cell(model)), entry.model)) {
    problems.Error(row.line, "column 'model'",
                   "'" + Shown(cell(model)) + "' is not a model: use " + kModelList);
    return false;
  }
  return true;
}

ModelMap ReadMap(const CsvFile& csv) {
  ModelMap map;
  map.file = csv.file;
  map.problems = csv.problems;
  ProblemList problems(map.problems);
  int name = -1;
  int model = -1;
  if (csv.ok && !csv.records.empty()) {
    const CsvRecord& header = csv.records[0];
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
      const std::string& text = header.fields[i].text;
      int* slot = SameWord(text, "item") ? &name : SameWord(text, "model") ? &model : nullptr;
      // The first item or model column wins and a repeated one is only warned about, unlike an
      // item table, where a second column of a kind is an error.
      if (slot == nullptr || *slot >= 0) {
        problems.Warning(header.line, ColumnLabel(text, i), "not a column of a model map; ignored");
      } else {
        *slot = static_cast<int>(i);
      }
    }
  }
  if (csv.ok && (name < 0 || model < 0)) {
    problems.Error(csv.records.empty() ? 0 : csv.records[0].line, "",
                   "a model map needs the header item,model");
  }
  std::unordered_map<std::string, std::int32_t> seen;
  // The tests of name and model in the loop condition skip all rows when the header is unusable,
  // so that a missing column gives one error rather than one for each row.
  for (std::size_t r = 1; name >= 0 && model >= 0 && r < csv.records.size(); ++r) {
    if (problems.Full(csv.records[r].line)) break;
    ModelMapEntry entry;
    if (!ReadMapRow(csv.records[r], csv.records[0].fields.size(), name, model, problems, entry)) {
      continue;
    }
    const auto [at, fresh] = seen.emplace(entry.name, entry.line);
    if (!fresh) {
      problems.Error(
          entry.line, "column 'item'",
          "'" + Shown(entry.name) + "' is already on line " + std::to_string(at->second));
      continue;
    }
    map.entries.push_back(std::move(entry));
  }
  map.ok = csv.ok && problems.errors() == 0;
  InLineOrder(map.problems);
  // As with item tables, one error empties the result, so a map is not applied in part.
  if (!map.ok) map.entries.clear();
  return map;
}

// The cell of `item`, written as `model`, in `column`; `hasB`: the layout has a b column.
std::string CellOf(const Item& item, ItemModel model, const TableColumn& column, bool hasB,
                   char separator) {
  // `model` may differ from item.model, as WriteItemTable changes it for a freed slope; all
  // choices below go by `model` so that the row agrees with its own model cell.
  const bool dichotomous = !IsPolytomousModel(model);
  switch (column.use) {
    case ColumnUse::name:
      return CsvCell(item.name, separator);
    case ColumnUse::model:
      return ModelWord(model);
    case ColumnUse::itemType:
      return ItemTypeOf(model);
    case ColumnUse::a:
      return RoundTrip(item.a);
    case ColumnUse::b:
      return dichotomous ? RoundTrip(item.b) : "";
    case ColumnUse::step:
      // In a table without a b column, a dichotomous item's b goes under b1, where ReadDichotomous
      // accepts it. If b exists, b1 stays empty, so the value is written once.
      if (dichotomous) return !hasB && column.step == 1 ? RoundTrip(item.b) : "";
      return static_cast<std::size_t>(column.step) <= item.steps.size()
                 ? RoundTrip(item.steps[static_cast<std::size_t>(column.step) - 1])
                 : "";
    case ColumnUse::c:
      return model == ItemModel::threePL ? RoundTrip(item.c) : "";
    case ColumnUse::u:
      return dichotomous ? RoundTrip(kUpperAsymptote) : "";
    case ColumnUse::categories:
      return std::to_string(dichotomous ? 2 : item.steps.size() + 1);
    case ColumnUse::ignored:
      return "";
  }
  return "";
}

// The columns of a layout by use, for the checks of the writer.
struct LayoutUses {
  bool name = false, itemTypes = false, a = false, b = false, c = false;
  // Stands for the number of steps the layout can hold only because steps have no gap, which both
  // ReadHeader and ItemTableLayoutFor provide.
  std::int32_t steps = 0;  // the highest k of a b_k column
};

LayoutUses UsesOf(const TableLayout& layout) {
  LayoutUses uses;
  for (const TableColumn& column : layout.columns) {
    uses.name = uses.name || column.use == ColumnUse::name;
    uses.itemTypes = uses.itemTypes || column.use == ColumnUse::itemType;
    uses.a = uses.a || column.use == ColumnUse::a;
    uses.b = uses.b || column.use == ColumnUse::b;
    uses.c = uses.c || column.use == ColumnUse::c;
    if (column.use == ColumnUse::step && column.step > uses.steps) uses.steps = column.step;
  }
  return uses;
}

// What `item` (written as `model`) needs that the layout lacks; empty when it fits. A 1PL item
// under an item-type column needs the b column, since Rasch with b1 alone reads as PCM.
std::string MissingColumn(const Item& item, ItemModel model, const LayoutUses& uses) {
  if (!uses.a && item.a != kFixedSlope) return "a";
  if (uses.itemTypes && model == ItemModel::onePL && !uses.b) return "b";
  if (IsPolytomousModel(model)) {
    // An item with four steps in a table that ends at b3 returns b4, the column for its last step;
    // fewer steps than columns are fine, the rest being left empty.
    if (item.steps.size() > static_cast<std::size_t>(uses.steps)) {
      return "b" + std::to_string(item.steps.size());
    }
    return "";
  }
  if (!uses.b && uses.steps == 0) return "b";
  if (model == ItemModel::threePL && !uses.c) return "c";
  return "";
}

}  // namespace

ModelMap ReadModelMapText(std::string_view text, const std::string& fileName) {
  return ReadMap(SplitCsvText(text, fileName));
}

ModelMap ReadModelMapFile(const std::string& path) { return ReadMap(ReadCsvFile(path)); }

ModelLookup::ModelLookup(const ModelMap* map) {
  if (map == nullptr) return;
  file_ = map->file;
  // Stores pointers into the map's entries, so the ModelMap must outlive the lookup and its
  // entries must not be changed meanwhile. A null map gives an empty lookup in which Find returns
  // null for each name, so callers need no separate case for it.
  for (const ModelMapEntry& entry : map->entries) entries_.emplace(entry.name, &entry);
}

const ModelMapEntry* ModelLookup::Find(const std::string& name) const {
  const auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : found->second;
}

void WarnOfUnusedMapEntries(const ModelMap* map, const std::vector<Item>& items,
                            const std::string& what, std::vector<InputProblem>& problems) {
  if (map == nullptr) return;
  // The set holds views of the items' names, not copies, so that no string is duplicated; `items`
  // must stay unchanged while it is in use.
  std::unordered_set<std::string_view> names;
  for (const Item& item : items) names.insert(item.name);
  ProblemList list(problems);
  for (const ModelMapEntry& entry : map->entries) {
    if (names.count(entry.name) != 0) continue;
    list.Warning(0, "",
                 "the model map's item '" + Shown(entry.name) + "' (" + map->file + ":" +
                     std::to_string(entry.line) + ") is not in this " + what);
  }
}

ItemTable ReadItemTableText(std::string_view text, const std::string& fileName,
                            const ItemTableOptions& options) {
  return ReadTable(SplitCsvText(text, fileName), options);
}

ItemTable ReadItemTableFile(const std::string& path, const ItemTableOptions& options) {
  return ReadTable(ReadCsvFile(path), options);
}

// Builds a layout for items that did not come from a table. The step columns follow the largest
// number of steps: items with 3 and 2 steps give b1 to b3, and if all are dichotomous there are
// none. Numbering from 1 without gaps keeps the layout readable by ReadHeader.
TableLayout ItemTableLayoutFor(const std::vector<Item>& items) {
  TableLayout layout;
  layout.columns = {{"item", ColumnUse::name, 0},
                    {"model", ColumnUse::model, 0},
                    {"a", ColumnUse::a, 0},
                    {"b", ColumnUse::b, 0},
                    {"c", ColumnUse::c, 0}};
  std::size_t steps = 0;
  for (const Item& item : items) steps = std::max(steps, item.steps.size());
  for (std::size_t k = 1; k <= steps; ++k) {
    layout.columns.push_back(
        {"b" + std::to_string(k), ColumnUse::step, static_cast<std::int32_t>(k)});
  }
  return layout;
}

WrittenTable WriteItemTable(const ItemList& items, const TableLayout& layout) {
  WrittenTable written;
  const LayoutUses uses = UsesOf(layout);
  if (!uses.name) {
    written.error = "the layout has no column of item names";
    return written;
  }
  std::string text;
  for (std::size_t i = 0; i < layout.columns.size(); ++i) {
    if (i > 0) text += layout.separator;
    text += CsvCell(layout.columns[i].header, layout.separator);
  }
  text += '\n';
  for (const Item& item : items) {
    // The reader refuses 1PL or PCM with a slope other than 1, so an item whose slope was changed,
    // say to a = 1.2 by a scale transformation, is written under the matching free-slope model.
    // The item itself is left as it is.
    const ItemModel model =
        FixesSlope(item.model) && item.a != kFixedSlope ? FreeSlopeModel(item.model) : item.model;
    const std::string missing = MissingColumn(item, model, uses);
    // The first item that does not fit ends the writing with an error. The text built so far stays
    // in the local variable and is handed over only at the end, so a failed result carries no
    // partial table.
    if (!missing.empty()) {
      written.error = "item '" + Shown(item.name) + "' needs a column '" + missing +
                      "' that the table does not have";
      return written;
    }
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
      if (i > 0) text += layout.separator;
      text += CellOf(item, model, layout.columns[i], uses.b, layout.separator);
    }
    text += '\n';
  }
  written.ok = true;
  written.text = std::move(text);
  return written;
}

}  // namespace qz

#include "link/input/formats/IclPar.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "link/Names.h"
#include "link/input/CsvRecords.h"
#include "link/models/ItemModels.h"

namespace qz {
namespace {

// Values of a dichotomous line: a, b, c.
constexpr std::size_t kDichotomousValues = 3;
// Fewest values of a polytomous line: a and b_1 (two categories).
constexpr std::size_t kFewestPolytomousValues = 2;
// The model words of ICL's -item_model option.
constexpr char kWordList[] = "3PL, 2PL, 1PL, GPCM or PCM";

std::string Values(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " value" : " values");
}

// "models.csv:3": where a model map entry is, for messages.
std::string MapPlace(const ModelLookup& map, const ModelMapEntry& entry) {
  return map.file() + ":" + std::to_string(entry.line);
}

// Reads the item lines of one file, one at a time in file order.
class IclReader {
 public:
  IclReader(const ModelLookup& map, bool hasMap, ProblemList& problems)
      : map_(map), hasMap_(hasMap), problems_(problems) {}

  // Reads `line` (not blank) into `item` and `origin`; false, with its errors, when it is no
  // item. `item.name` is set whenever the first field is a name, even on failure.
  bool Read(const SourceLine& line, Item& item, ModelOrigin& origin) {
    line_ = line.number;
    fields_ = BlankSeparatedFields(line.text);
    const std::string_view name = fields_[0];
    if (!IsValidName(name)) {
      problems_.Error(line_, "",
                      "the first field '" + Shown(name) +
                          "' is not an item name (UTF-8 text without control bytes)");
      return false;
    }
    item.name = std::string(name);
    label_ = "item '" + Shown(name) + "'";
    ItemModel word = ItemModel::threePL;
    const bool hasWord = fields_.size() > 1 && ModelOfWord(std::string(fields_[1]), word);
    if (hasWord && word == ItemModel::grm) {
      Fail("field 2: ICL writes no GRM items; its model words are " + std::string(kWordList));
      return false;
    }
    if (!SameFormAsFirstLine(hasWord)) return false;
    firstValue_ = hasWord ? 2 : 1;
    std::vector<double> values;
    if (!ReadValues(values)) return false;
    ItemModel model = word;
    origin = ModelOrigin::file;
    if (hasWord ? !AgreesWithMap(item.name, word)
                : !ModelOfUnnamedLine(item.name, values.size(), model, origin)) {
      return false;
    }
    return Fill(model, origin, values, item);
  }

 private:
  void Fail(const std::string& message) { problems_.Error(line_, label_, message); }

  // The model word is on every line or on none: the first item line with a second field sets
  // which. A line of one field takes no part (its count is its error).
  bool SameFormAsFirstLine(bool hasWord) {
    if (fields_.size() < 2) return true;
    if (formLine_ == 0) {
      formLine_ = line_;
      formHasWords_ = hasWord;
      return true;
    }
    if (hasWord == formHasWords_) return true;
    const std::string first = "line " + std::to_string(formLine_);
    Fail((hasWord
              ? "the line has the model word '" + Shown(fields_[1]) + "' but " + first + " has none"
              : "the line has no model word but " + first + " has one") +
         ": ICL's -item_model writes the word on every line of a file");
    return false;
  }

  // The parameters, from field firstValue_ on; false, with an error for each field that is not
  // a finite number.
  bool ReadValues(std::vector<double>& values) {
    bool ok = true;
    for (std::size_t k = firstValue_; k < fields_.size(); ++k) {
      double value = 0.0;
      const CellNumber kind = ReadNumberCell(fields_[k], value);
      if (kind == CellNumber::number) {
        values.push_back(value);
        continue;
      }
      ok = false;
      const std::string field = "field " + std::to_string(k + 1) + ": ";
      if (k == 1 && kind == CellNumber::notNumber) {
        Fail(field + "'" + Shown(fields_[k]) + "' is neither a model word (" + kWordList +
             ") nor a number");
      } else {
        // "NA" reads as an empty cell in a table; in this file it is text like any other.
        Fail(field +
             NumberProblem(kind == CellNumber::empty ? CellNumber::notNumber : kind, fields_[k]));
      }
    }
    return ok;
  }

  // A model map entry for a line with the model word must name the same model.
  bool AgreesWithMap(const std::string& name, ItemModel word) {
    const ModelMapEntry* entry = map_.Find(name);
    if (entry == nullptr || entry->model == word) return true;
    Fail(std::string("the file's ") + ModelWord(word) + " disagrees with the model map's " +
         ModelWord(entry->model) + " (" + MapPlace(map_, *entry) + ")");
    return false;
  }

  // The model of a line without the model word, from its count of values and the map.
  bool ModelOfUnnamedLine(const std::string& name, std::size_t count, ItemModel& model,
                          ModelOrigin& origin) {
    if (count < kFewestPolytomousValues) {
      Fail("the line has " + Values(count) + ": an item has two at least (a, then b or b_1)");
      return false;
    }
    const ModelMapEntry* entry = map_.Find(name);
    if (entry != nullptr && entry->model == ItemModel::grm) {
      Fail("the model map names GRM (" + MapPlace(map_, *entry) +
           "), which ICL does not write: name GPCM or PCM");
      return false;
    }
    // three values: a, b, c or a, b_1, b_2
    if (count == kDichotomousValues) {
      if (entry == nullptr) {
        Fail(std::string("three values read as a, b, c of a 3PL, 2PL or 1PL item and as a, b_1, "
                         "b_2 of a three-category GPCM or PCM item alike") +
             (hasMap_ ? "; the model map " + map_.file() + " does not name the item" : "") +
             ": name its model in a model map (item,model), or write the file with ICL's "
             "-item_model");
        return false;
      }
      model = entry->model;
      origin = ModelOrigin::map;
      return true;
    }
    // two values, or four and more: polytomous
    if (entry == nullptr) {
      model = ItemModel::gpcm;
      origin = ModelOrigin::inferred;
      return true;
    }
    if (!IsPolytomousModel(entry->model)) {
      Fail(std::string("the model map names ") + ModelWord(entry->model) + " (" +
           MapPlace(map_, *entry) + "), but the line has " + Values(count) +
           " and a dichotomous item three (a, b, c)");
      return false;
    }
    model = entry->model;
    origin = ModelOrigin::map;
    return true;
  }

  // Puts `values` into `item` as `model` has them, checking their count and a dichotomous c.
  bool Fill(ItemModel model, ModelOrigin origin, const std::vector<double>& values, Item& item) {
    const std::string word = ModelWord(model);
    item.model = model;
    if (IsPolytomousModel(model)) {
      if (values.size() < kFewestPolytomousValues) {
        Fail("a " + word + " line has a and one step at least; this one has " +
             Values(values.size()));
        return false;
      }
      item.a = values[0];
      item.steps.assign(values.begin() + 1, values.end());
      return true;
    }
    if (values.size() != kDichotomousValues) {
      Fail("a " + word + " line has three values (a, b, c); this one has " + Values(values.size()));
      return false;
    }
    item.a = values[0];
    item.b = values[1];
    item.c = values[2];
    if (model != ItemModel::threePL && item.c != 0.0) {
      const std::string_view c = fields_[firstValue_ + 2];
      Fail("a " + word + " item has c = 0, the line has c = " + Shown(c) +
           (origin == ModelOrigin::map ? " (the model map names " + word + ", " +
                                             MapPlace(map_, *map_.Find(item.name)) + ")"
                                       : std::string()) +
           ": name it 3PL");
      return false;
    }
    return true;
  }

  const ModelLookup& map_;
  const bool hasMap_;
  ProblemList& problems_;
  std::int32_t formLine_ = 0;  // the first item line with a second field; 0 before it
  bool formHasWords_ = false;  // whether that line has the model word
  // The line being read, set by Read.
  std::int32_t line_ = 0;
  std::vector<std::string_view> fields_;
  std::string label_;           // "item 'NAME'", leading each message of the line
  std::size_t firstValue_ = 1;  // the index in fields_ of the first parameter
};

}  // namespace

SourceForm ReadIclParText(std::string_view text, const std::string& fileName, const ModelMap* map) {
  SourceForm form;
  form.file = fileName;
  ProblemList problems(form.problems);
  const std::vector<SourceLine> lines = ContentLines(text);
  const ModelLookup lookup(map);
  IclReader reader(lookup, map != nullptr, problems);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const SourceLine& line = lines[i];
    if (problems.Full(line.number)) break;
    if (IsBlankLine(line.text)) {
      problems.Warning(line.number, "",
                       "a blank line between items; skipped (ICL's own reader stops at it)");
      continue;
    }
    Item item;
    ModelOrigin origin = ModelOrigin::inferred;
    if (!reader.Read(line, item, origin)) continue;
    form.items.push_back(std::move(item));
    form.lines.push_back(line.number);
    form.origins.push_back(origin);
  }
  FinishSourceForm(problems, form);
  return form;
}

}  // namespace qz

/*
 * Pairs the items of two tables through hash indexes of their names, then checks each pair.
 * MatchCommonItems takes the pairs from SharedNames or, given an anchor list, from AnchorPairs,
 * and passes each to CheckAlike. Problems gather in the CommonItems result instead of ending the
 * work at the first, and a single one leaves the outcome without pairs. Pairs hold positions, so
 * both tables must keep their order while the pairs are in use.
 */
#include "link/input/CommonItems.h"

#include <algorithm>
#include <unordered_map>

#include "link/Names.h"
#include "link/input/CsvRecords.h"

namespace qz {
namespace {

// The categories a dichotomous item has: wrong and right.
constexpr std::size_t kDichotomousCategories = 2;

using NameIndex = std::unordered_map<std::string, std::size_t>;

// A name that occurs twice keeps its first position, since emplace does not overwrite.
NameIndex IndexOf(const ItemTable& table) {
  NameIndex index;
  for (std::size_t i = 0; i < table.items.size(); ++i) index.emplace(table.items[i].name, i);
  return index;
}

// Three steps make four categories. A polytomous item with one step counts 2, just like a
// dichotomous one, so only the model test in CheckAlike tells those apart.
std::size_t Categories(const Item& item) {
  return item.steps.empty() ? kDichotomousCategories : item.steps.size() + 1;
}

// The line of item `i` of `table`; 0 for a table built without lines.
std::int32_t LineOf(const ItemTable& table, std::size_t i) {
  return i < table.lines.size() ? table.lines[i] : 0;
}

void AddError(CommonItems& common, const std::string& file, std::int32_t line,
              std::string message) {
  FileProblem problem;
  problem.file = file;
  problem.problem.severity = InputProblem::Severity::error;
  problem.problem.line = line;
  problem.problem.message = std::move(message);
  common.problems.push_back(std::move(problem));
}

// The pairs of every name both tables share.
std::vector<CommonItem> SharedNames(const ItemTable& oldForm, const NameIndex& newIndex) {
  std::vector<CommonItem> items;
  // Walking the old table yields the pairs in its order without a sort.
  for (std::size_t o = 0; o < oldForm.items.size(); ++o) {
    const auto found = newIndex.find(oldForm.items[o].name);
    if (found != newIndex.end()) items.push_back({found->second, o});
  }
  return items;
}

// The pairs of the anchor file, each name looked up on its form (a missing one is an error), in
// the old table's order.
std::vector<CommonItem> AnchorPairs(const AnchorList& anchor, const ItemTable& newForm,
                                    const ItemTable& oldForm, const NameIndex& newIndex,
                                    CommonItems& common) {
  const NameIndex oldIndex = IndexOf(oldForm);
  std::vector<CommonItem> items;
  for (const AnchorPair& pair : anchor.pairs) {
    // Both names are looked up before either is reported, so a pair missing on both forms gives
    // two errors.
    const auto onNew = newIndex.find(pair.newName);
    const auto onOld = oldIndex.find(pair.oldName);
    if (onNew == newIndex.end()) {
      AddError(common, anchor.file, pair.line,
               "the anchor item '" + Shown(pair.newName) + "' is not on the new form (" +
                   newForm.file + ")");
    }
    if (onOld == oldIndex.end()) {
      AddError(common, anchor.file, pair.line,
               "the anchor item '" + Shown(pair.oldName) + "' is not on the old form (" +
                   oldForm.file + ")");
    }
    if (onNew != newIndex.end() && onOld != oldIndex.end()) {
      items.push_back({onNew->second, onOld->second});
    }
  }
  // Anchor rows for old positions 5, 0, 3 come out as 0, 3, 5. The anchor reader rejects a
  // repeated old name, so no two positions tie and the unstable sort has one possible result.
  std::sort(items.begin(), items.end(),
            [](const CommonItem& x, const CommonItem& y) { return x.oldIndex < y.oldIndex; });
  return items;
}

// Reports a common item whose model or category count differs between the forms.
void CheckAlike(const CommonItem& item, const ItemTable& newForm, const ItemTable& oldForm,
                CommonItems& common) {
  const Item& n = newForm.items[item.newIndex];
  const Item& o = oldForm.items[item.oldIndex];
  const std::string where = newForm.file + ":" + std::to_string(LineOf(newForm, item.newIndex));
  // Empty unless an anchor pair renamed the item; then the message also gives the name to look for
  // on the new form.
  const std::string newName = n.name == o.name ? "" : " ('" + Shown(n.name) + "' there)";
  const std::string subject = "the common item '" + Shown(o.name) + "'";
  const std::int32_t line = LineOf(oldForm, item.oldIndex);
  // The model goes first and shuts out the count test, so a pair gives at most one error.
  if (n.model != o.model) {
    AddError(common, oldForm.file, line,
             subject + " is " + ModelWord(o.model) + " here and " + ModelWord(n.model) +
                 " on the new form (" + where + ")" + newName +
                 ": a common item needs one model on both forms");
  } else if (Categories(n) != Categories(o)) {
    AddError(common, oldForm.file, line,
             subject + " has " + std::to_string(Categories(o)) + " categories here and " +
                 std::to_string(Categories(n)) + " on the new form (" + where + ")" + newName +
                 ": a common item needs the same categories on both forms");
  }
}

}  // namespace

CommonItems MatchCommonItems(const ItemTable& newForm, const ItemTable& oldForm,
                             const AnchorList* anchor) {
  CommonItems common;
  const NameIndex newIndex = IndexOf(newForm);
  std::vector<CommonItem> items = anchor == nullptr
                                      ? SharedNames(oldForm, newIndex)
                                      : AnchorPairs(*anchor, newForm, oldForm, newIndex, common);
  // Runs even after anchor errors, so one call reports missing names and mismatches together.
  for (const CommonItem& item : items) CheckAlike(item, newForm, oldForm, common);
  // Reported only when nothing else went wrong: an anchor file whose names are all missing already
  // has its own errors.
  if (common.problems.empty() && items.empty()) {
    AddError(common, oldForm.file, 0,
             "no item of this form is on the new form (" + newForm.file + "): no common items");
  }
  common.ok = common.problems.empty();
  if (common.ok) common.items = std::move(items);
  return common;
}

}  // namespace qz

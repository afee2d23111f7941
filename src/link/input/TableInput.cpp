#include "link/input/TableInput.h"

#include "link/input/AnchorFile.h"
#include "link/input/CommonItems.h"
#include "link/input/InputCheck.h"
#include "link/input/ThetaFile.h"

namespace qz {
namespace {

// Adds `problems` of `file` to `outcome`.
void Collect(const std::string& file, const std::vector<InputProblem>& problems,
             ReadOutcome& outcome) {
  for (InputProblem problem : problems) {
    problem.file = file;
    outcome.problems.push_back(problem);
  }
}

// The ability section of `path`, or an absent one for no file; false when it cannot be read.
bool ReadSection(const std::string& path, AbilitySection& section, ReadOutcome& outcome) {
  if (path.empty()) return true;
  const ThetaInput points = ReadThetaFile(path);
  Collect(path, points.problems, outcome);
  section = points.section;
  return points.ok;
}

}  // namespace

ReadOutcome ReadTableInput(const TableFiles& files, TableInput& tables) {
  tables = TableInput{};
  LinkInput& input = tables.input;
  input.inputName = files.newTable + ", " + files.oldTable;
  ReadOutcome outcome;

  ModelMap map;
  ItemTableOptions options;
  if (!files.modelMap.empty()) {
    map = ReadModelMapFile(files.modelMap);
    Collect(files.modelMap, map.problems, outcome);
    if (!map.ok) return outcome;
    options.modelMap = &map;
  }
  const ItemTable newForm = ReadItemTableFile(files.newTable, options);
  Collect(files.newTable, newForm.problems, outcome);
  const ItemTable oldForm = ReadItemTableFile(files.oldTable, options);
  Collect(files.oldTable, oldForm.problems, outcome);
  if (!newForm.ok || !oldForm.ok) return outcome;

  AnchorList anchor;
  if (!files.anchor.empty()) {
    anchor = ReadAnchorFile(files.anchor);
    Collect(files.anchor, anchor.problems, outcome);
    if (!anchor.ok) return outcome;
  }
  const CommonItems common =
      MatchCommonItems(newForm, oldForm, files.anchor.empty() ? nullptr : &anchor);
  for (const FileProblem& problem : common.problems) {
    Collect(problem.file, {problem.problem}, outcome);
  }
  const bool newPoints = ReadSection(files.newTheta, input.newThetas, outcome);
  const bool oldPoints = ReadSection(files.oldTheta, input.oldThetas, outcome);
  if (!common.ok || !newPoints || !oldPoints) return outcome;

  input.newItems = newForm.items;
  for (const CommonItem& item : common.items) {
    input.newCommon.push_back(newForm.items[item.newIndex]);
    input.linkItems.push_back(oldForm.items[item.oldIndex]);
  }
  for (const InputProblem& problem : outcome.problems) {
    if (problem.severity == InputProblem::Severity::warning) input.warnings.push_back(problem);
  }
  tables.newLayout = newForm.layout;
  tables.oldItems = oldForm.items;
  outcome.ok = !HasError(outcome.problems);
  return outcome;
}

}  // namespace qz

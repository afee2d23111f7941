/*
 * Builds the input of a link from two forms, with optional common-item pairs and ability points.
 * ReadTableInput reads the files in stages, model maps first, then both tables, the anchor and the
 * points, and passes the results by pointer to TableInputOf, which does not depend on how they
 * were read. TableInputOf gathers the problems, matches the common items and fills the result once
 * the parts have passed. Both functions start by emptying the result, so an early return leaves
 * nothing of a previous link in it.
 */
#include "link/input/TableInput.h"

#include <map>

#include "link/input/AnchorFile.h"
#include "link/input/CommonItems.h"
#include "link/input/InputCheck.h"
#include "link/input/ThetaFile.h"

namespace qz {
namespace {

// Adds `problems` of `file` to `outcome`.
void Collect(const std::string& file, const std::vector<InputProblem>& problems,
             ReadOutcome& outcome) {
  // Works on copies, since the file name is set on each problem and the source list is const.
  for (InputProblem problem : problems) {
    problem.file = file;
    outcome.problems.push_back(problem);
  }
}

// The ability points of the file `path` when `needed` and there is such a file; none otherwise.
ThetaInput ReadPoints(const std::string& path, bool needed) {
  return needed && !path.empty() ? ReadThetaFile(path) : ThetaInput{};
}

// The warnings among `problems`, in their order.
std::vector<InputProblem> WarningsOf(const std::vector<InputProblem>& problems) {
  std::vector<InputProblem> warnings;
  for (const InputProblem& problem : problems) {
    if (problem.severity == InputProblem::Severity::warning) warnings.push_back(problem);
  }
  return warnings;
}

// Adds the problems of the ability file `points` (null: none) to `outcome`; false when it could
// not be read.
bool CollectPoints(const ThetaInput* points, ReadOutcome& outcome) {
  // An ability file that was not asked for counts as success, so a link without points goes on.
  if (points == nullptr) return true;
  Collect(points->file, points->problems, outcome);
  return points->ok;
}

}  // namespace

ReadOutcome TableInputOf(const ItemTable& newForm, const ItemTable& oldForm,
                         const TableExtras& extras, TableInput& tables) {
  tables = TableInput{};
  LinkInput& input = tables.input;
  ReadOutcome outcome;
  Collect(newForm.file, newForm.problems, outcome);
  Collect(oldForm.file, oldForm.problems, outcome);
  if (!newForm.ok || !oldForm.ok) return outcome;
  if (extras.anchor != nullptr) {
    Collect(extras.anchor->file, extras.anchor->problems, outcome);
    if (!extras.anchor->ok) return outcome;
  }
  const CommonItems common = MatchCommonItems(newForm, oldForm, extras.anchor);
  for (const FileProblem& problem : common.problems) {
    Collect(problem.file, {problem.problem}, outcome);
  }
  // Both calls are made before either result is tested, so one run reports the problems of both
  // ability files even when the first, or the matching above, has failed.
  const bool newPoints = CollectPoints(extras.newThetas, outcome);
  const bool oldPoints = CollectPoints(extras.oldThetas, outcome);
  if (!common.ok || !newPoints || !oldPoints) return outcome;

  input.inputName = newForm.file + ", " + oldForm.file;
  input.newFormName = newForm.file;
  input.newItems = newForm.items;
  // Entry i of newCommon and entry i of linkItems are the two forms' versions of one common item;
  // filling both in the same pass keeps them paired.
  for (const CommonItem& item : common.items) {
    input.newCommon.push_back(newForm.items[item.newIndex]);
    input.linkItems.push_back(oldForm.items[item.oldIndex]);
  }
  if (extras.newThetas != nullptr) input.newThetas = extras.newThetas->section;
  if (extras.oldThetas != nullptr) input.oldThetas = extras.oldThetas->section;
  for (const FormSource* source : {extras.newSource, extras.oldSource}) {
    if (source != nullptr) input.forms.push_back(*source);
  }
  input.warnings = WarningsOf(outcome.problems);
  tables.newLayout = newForm.layout;
  tables.oldItems = oldForm.items;
  // An error collected from a part whose own ok flag was true still fails the link, and what was
  // filled in above is dropped.
  outcome.ok = !HasError(outcome.problems);
  if (!outcome.ok) tables = TableInput{};
  return outcome;
}

ReadOutcome ReadTableInput(const TableFiles& files, double runD, TableInput& tables) {
  tables = TableInput{};
  ReadOutcome outcome;
  // Each map file is read once, however many forms use it.
  std::map<std::string, ModelMap> maps;
  for (const std::string* name :
       {&files.modelMap, &files.newForm.modelMap, &files.oldForm.modelMap}) {
    if (name->empty() || maps.count(*name) != 0) continue;
    // The reference, and the pointers readForm takes later, stay valid while further maps are
    // added, because std::map does not move its elements.
    const ModelMap& map = maps[*name] = ReadModelMapFile(*name);
    Collect(*name, map.problems, outcome);
    if (!map.ok) return outcome;
  }
  const auto readForm = [&](const std::string& path, const FormFileOptions& form,
                            const char* role) {
    FormOptions options;
    options.format = form.format;
    options.sourceD = form.sourceD;
    options.runD = runD;
    const std::string& map = form.modelMap.empty() ? files.modelMap : form.modelMap;
    // The lookup cannot miss: both names it may be given went through the loop above, which skips
    // only empty names and those already read.
    if (!map.empty()) options.modelMap = &maps.at(map);
    FormRead read = ReadFormFile(path, options);
    read.source.role = role;
    return read;
  };
  const FormRead newForm = readForm(files.newTable, files.newForm, "new");
  const FormRead oldForm = readForm(files.oldTable, files.oldForm, "old");
  // The other files are read only when the tables were: their problems would not be shown.
  const bool tablesRead = newForm.table.ok && oldForm.table.ok;
  AnchorList anchor;
  if (tablesRead && !files.anchor.empty()) anchor = ReadAnchorFile(files.anchor);
  const bool pointsNeeded = tablesRead && (files.anchor.empty() || anchor.ok);
  const ThetaInput newPoints = ReadPoints(files.newTheta, pointsNeeded);
  const ThetaInput oldPoints = ReadPoints(files.oldTheta, pointsNeeded);

  TableExtras extras;
  // The pointers follow the file names, not whether the files were read, so a skipped file is
  // passed as a default object. TableInputOf never looks at it, because it returns first on the
  // failed table or anchor that caused the skip.
  if (!files.anchor.empty()) extras.anchor = &anchor;
  if (!files.newTheta.empty()) extras.newThetas = &newPoints;
  if (!files.oldTheta.empty()) extras.oldThetas = &oldPoints;
  extras.newSource = &newForm.source;
  extras.oldSource = &oldForm.source;
  const ReadOutcome built = TableInputOf(newForm.table, oldForm.table, extras, tables);
  outcome.problems.insert(outcome.problems.end(), built.problems.begin(), built.problems.end());
  outcome.ok = built.ok;
  // The model maps' warnings lead the others, as their problems lead the outcome's.
  if (outcome.ok) tables.input.warnings = WarningsOf(outcome.problems);
  return outcome;
}

}  // namespace qz

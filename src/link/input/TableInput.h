// Reading a link of two forms given as item tables or as other files of items (FormFile.h) into a
// LinkInput: the new table's items, the common items (CommonItems.h: the shared names, or an
// anchor's pairs) in the old table's order, the ability points of each scale from their files
// (ThetaFile.h), with every file's problems. The link then runs with the same point rules as a
// sectioned input.
//
// Index base: zero-based (LinkModel.h); lines count from 1.
// Module state: none.
#ifndef QZ_LINK_INPUT_TABLEINPUT_H
#define QZ_LINK_INPUT_TABLEINPUT_H

#include <optional>
#include <string>
#include <vector>

#include "link/LinkModel.h"
#include "link/input/AnchorFile.h"
#include "link/input/FormFile.h"
#include "link/input/ItemTable.h"
#include "link/input/ReadInput.h"
#include "link/input/ThetaFile.h"

namespace qz {

// How one form's file is read: its format (none: by its name) and the D its slopes are on (none:
// the format's default); see FormFile.h.
struct FormFileOptions {
  std::optional<FormFormat> format;
  std::optional<double> sourceD;
  std::string modelMap;  // this form's own model map; empty: TableFiles::modelMap
};

// The files of a link of two item tables; an empty name stands for no such file.
struct TableFiles {
  std::string newTable;
  std::string oldTable;
  std::string newTheta;  // the new scale's ability points
  std::string oldTheta;  // the old scale's
  std::string anchor;    // the common items; none: every name both tables share
  std::string modelMap;  // the models of forms whose files do not name them, for both forms
  FormFileOptions newForm;
  FormFileOptions oldForm;
};

// A link input read from item tables, the new table's columns, in which a transform writes the
// carried items again, and the whole old form, which an equating converts the scores to.
struct TableInput {
  LinkInput input;
  TableLayout newLayout;
  std::vector<Item> oldItems;  // every item of the old table, in file order
};

// What a link of two item tables takes besides the tables, each already read; null for none.
// Each must outlive the call.
struct TableExtras {
  const AnchorList* anchor = nullptr;     // the common items; null: every name both tables share
  const ThetaInput* newThetas = nullptr;  // the new scale's ability points
  const ThetaInput* oldThetas = nullptr;  // the old scale's
  // What reading each form assumed (LinkInput::forms); null: a form read from no file.
  const FormSource* newSource = nullptr;
  const FormSource* oldSource = nullptr;
};

// Builds `tables` from the forms `newForm` and `oldForm` and `extras`, however they were read
// (files, or text a binding wrote). The problems come in the order new table, old table, anchor,
// the matching of the common items, new points, old points, each naming its file
// (InputProblem::file: ItemTable::file and the like); the matching runs only when both tables and
// the anchor were read with `ok`. On success the warnings are also in tables.input.warnings;
// on failure `tables` is empty.
ReadOutcome TableInputOf(const ItemTable& newForm, const ItemTable& oldForm,
                         const TableExtras& extras, TableInput& tables);

// Reads `files` into `tables`, the forms' slopes put on `runD`. The problems of every file come in
// the order the files are read (model maps, new table, old table, anchor, new points, old
// points), each naming its file (InputProblem::file); on success the warnings are also in
// tables.input.warnings and what the reading of each form assumed in tables.input.forms.
ReadOutcome ReadTableInput(const TableFiles& files, double runD, TableInput& tables);

}  // namespace qz

#endif  // QZ_LINK_INPUT_TABLEINPUT_H

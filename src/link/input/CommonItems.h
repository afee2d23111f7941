// Matching the common items of two forms read from item tables: the items whose names are on
// both forms, or the pairs of an anchor file (which may rename an item between the forms). Each
// common item must have the same model word and the same number of categories on both forms
// (a dichotomous item has two); a 2-category GRM item is no 2PL item here, nor a GPCM item a PCM
// item: a difference is an error naming the item, since linking would silently compare different
// curves. An anchor name missing from a form is an error naming it.
//
// Index base: indices are zero-based positions in ItemTable::items; pairs come in the old
// table's order. Lines in problems count from 1 (0: the file as a whole).
// Module state: none.
#ifndef QZ_LINK_INPUT_COMMONITEMS_H
#define QZ_LINK_INPUT_COMMONITEMS_H

#include <cstddef>
#include <string>
#include <vector>

#include "link/LinkModel.h"
#include "link/input/AnchorFile.h"
#include "link/input/ItemTable.h"

namespace qz {

// A problem of the matching, in whichever input it stands: the old table (a model or category
// mismatch, on the old item's line), the anchor file (a name missing from a form, on its line) or
// the old table as a whole (no common item). FormatProblem(file, problem) prints it.
struct FileProblem {
  std::string file;
  InputProblem problem;
};

// One common item: its index on the new form and on the old form.
struct CommonItem {
  std::size_t newIndex = 0;
  std::size_t oldIndex = 0;
};

// The common items of two forms. On failure (`ok` false) `items` is empty and `problems` holds
// at least one error.
struct CommonItems {
  bool ok = false;
  std::vector<CommonItem> items;  // in the old table's order
  std::vector<FileProblem> problems;
};

// Matches `newForm` and `oldForm` (both read with `ok`): by the anchor's pairs when `anchor` is
// not null (read with `ok`; must outlive the call), else by every name the two tables share.
CommonItems MatchCommonItems(const ItemTable& newForm, const ItemTable& oldForm,
                             const AnchorList* anchor = nullptr);

}  // namespace qz

#endif  // QZ_LINK_INPUT_COMMONITEMS_H

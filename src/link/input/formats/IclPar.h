// Reading one form's items from the item parameter file that ICL's `write_item_param` writes.
//
// The file: free format, one line per item, no header and no group line; ICL separates the fields
// with tabs and reads back any run of blanks and tabs, and so does this reader.
//   field 1   the item's number, or its name where one was set, kept as written ("07" stays "07")
//   field 2   with ICL's -item_model option only: 3PL, 2PL, 1PL, GPCM or PCM (any case), then on
//             every line of the file
//   then      every parameter, fixed ones included: 3PL, 2PL, 1PL: a, b, c (three values);
//             GPCM, PCM: a, then the steps b_1 .. b_(K-1) in category order (two values at least)
// Files written with -no_item_numbers are not read: their first field is a parameter, which this
// reader would take for the item's name.
//
// Models. A line with the model word has that model (ModelOrigin::file); a model map entry for
// the item must name the same one. Without the word, a line of three values reads as a, b, c of
// a dichotomous item and as a, b_1, b_2 of a three-category GPCM alike, so the model map decides
// (ModelOrigin::map) and a line it does not name is an error; a line of two values, or of four and
// more, can only be polytomous: GPCM (ModelOrigin::inferred), or PCM or GPCM where the map says so.
// A 2PL or 1PL item has c = 0. A 1PL or PCM item keeps its a as written.
//
// The metric: a as printed. ICL's dichotomous items are on its -D (1.7 unless set), its GPCM and
// PCM items on D = 1 whatever -D says, so one file can hold both; FormFile.h converts and checks
// the ranges, and warns of a model map entry that names no item of the file.
//
// Refused, each with its line and item: a line with the model word in a file whose first item line
// has none (or the reverse), GRM (ICL writes none), a dichotomous line without exactly three
// values, fewer than two values, a field that is not a finite number, c != 0 for 2PL or 1PL, a
// first field that is not a name. A blank line between items is skipped with a warning (ICL's own
// reader stops there); blank lines at the end are dropped.
//
// Index base: items are zero-based vectors in file order; lines and fields count from 1.
// Module state: none.
#ifndef QZ_LINK_INPUT_FORMATS_ICLPAR_H
#define QZ_LINK_INPUT_FORMATS_ICLPAR_H

#include <string>
#include <string_view>

#include "link/input/ItemTable.h"
#include "link/input/formats/SourceForm.h"

namespace qz {

// Reads the form in `text` (the whole file; `fileName` for messages). `map`: the models by item
// name (null: none); it must outlive the call.
SourceForm ReadIclParText(std::string_view text, const std::string& fileName, const ModelMap* map);

}  // namespace qz

#endif  // QZ_LINK_INPUT_FORMATS_ICLPAR_H

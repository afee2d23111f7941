// Reading the item parameter file flexMIRT saves with SavePRM = Yes ("-prm.txt"): slope-intercept
// parameters on the natural logistic (D_s = 1), converted to our a/b form (SlopeIntercept.h).
//
// Layout: tab-delimited, no header, a variable number of fields per line; item lines first, then
// the group lines. Every line starts with its kind (1 item, 0 group), a label and a group number.
// An item line goes on with the factors F, a model code, the categories K and the parameters:
//   1  3PL      logit g, d, s                        (K = 2)
//   2  graded   d_1..d_(K−1), s                      (K = 2: the 2PL, b = −d/s)
//   3  nominal  scoring type, α_1..α_(K−1), s, intercept type, γ_1..γ_(K−1)
// A nominal item is read as a GPC only: scoring type 0 (trend) with α = (1, 0, ..., 0), and
// intercept type 0 (trend, d = T·γ) or 1 (identity, d = (0, γ)). A group line's fields after its
// group number (prior and its moments) are not read. Every model comes from the file.
// Refused, with the item and its line: F other than 1, a second group (an item line of another
// group number, a second group line), item lines after the group line, other nominal items and
// contrast types, unknown model codes and line kinds, field counts other than the model's, slopes
// not above 0, fields that do not read as numbers, labels that are not item names. A file without
// a group line is read with a warning.
//
// Index base: items zero-based in file order; lines count from 1.
// Module state: none.
#ifndef QZ_LINK_INPUT_FORMATS_FLEXMIRTPRM_H
#define QZ_LINK_INPUT_FORMATS_FLEXMIRTPRM_H

#include <string>
#include <string_view>

#include "link/input/formats/SourceForm.h"

namespace qz {

// Reads the items of `text`, a whole flexMIRT -prm.txt file; `fileName` is for messages.
SourceForm ReadFlexmirtPrmText(std::string_view text, const std::string& fileName);

}  // namespace qz

#endif  // QZ_LINK_INPUT_FORMATS_FLEXMIRTPRM_H

// Reading the item parameter file IRTPRO saves ("-prm.txt", the name flexMIRT uses for another
// layout): slope-intercept parameters on the natural logistic (D_s = 1), converted to our a/b
// form (SlopeIntercept.h).
//
// Layout: tab-delimited, no header, a variable number of fields per line; item lines, then one
// group line last (model code 0, its prior's moments not read). An item line is its label, the
// factors F, a model code, the categories K and the parameters:
//   1  3PL     s, d, logit g; copies b, g (K = 2)
//   2  graded  s, d_1..d_(K−1); copies b_1..b_(K−1) (K = 2: the 2PL)
//   3  GPC     flag, s, α type, α_1..α_(K−1), γ type, γ_1..γ_(K−1); copies scoring·slope
//              (K values), d_0..d_(K−1), location b, deviations d'_0..d'_(K−1)
// The values come from s, d and γ only, as for flexMIRT; the trailing a/b-form copies are a
// check of the reading. A copy agrees when it is within twice the rounding its printed digits
// allow of the value computed here: half a unit in the last printed digit of the copy, plus that
// of each field the value comes from carried through the formula to first order (so it scales
// with the file's precision and with 1/s), or within a relative 1e-4 of it whatever the digits; a
// disagreement is an error naming both values. The
// GPC's step copy is b − d'_v (with d'_0 = 0), its scoring copy k·s, its intercept copy T·γ. The
// GPC flag is read as a whole number and not otherwise used. Every model comes from the file.
//
// Refused, with the item and its line: F other than 1, a second group line, item lines after
// the group line, α other than type 0 with (1, 0, ..., 0), γ types other than 0 (trend) and 1
// (identity), unknown model codes, field counts other than the model's, slopes not above 0,
// fields that do not read as numbers, labels that are not item names, copies that disagree. A
// file without a group line is read with a warning.
//
// Index base: items zero-based in file order; lines count from 1.
// Module state: none.
#ifndef QZ_LINK_INPUT_FORMATS_IRTPROPRM_H
#define QZ_LINK_INPUT_FORMATS_IRTPROPRM_H

#include <string>
#include <string_view>

#include "link/input/formats/SourceForm.h"

namespace qz {

// Reads the items of `text`, a whole IRTPRO -prm.txt file; `fileName` is for messages.
SourceForm ReadIrtproPrmText(std::string_view text, const std::string& fileName);

}  // namespace qz

#endif  // QZ_LINK_INPUT_FORMATS_IRTPROPRM_H

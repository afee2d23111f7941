// Reading a BILOG-MG item parameter file (.PAR, saved with >SAVE PARM=...): the dichotomous items
// of one subtest, one a line in fixed columns, with a, b and c on the program's own metric (the
// normal metric D = 1.7 unless the run was LOGISTIC, D = 1; the file does not say which).
//
// The layout: two title lines (either may be empty or blank); line 3 the number of subtests and
// the number of items (I4 each, columns 1-4 and 5-8); line 4 the number of items of the subtest
// (I4, columns 1-4); then one line per item, in columns:
//      1-8   item name (blanks around it dropped, blanks inside kept)
//     9-16   subtest name (not read)
//    17-36   intercept -a*b and its standard error (not read)
//    37-46   slope a
//    57-66   threshold b
//    77-96   loading a/sqrt(1 + a^2) and its standard error (not read)
//   97-106   lower asymptote c
//  107-152   standard errors, drift, the item's sequence number, two flags (not read)
// Every field is read from its columns, never split at blanks. The file names no model: each item
// is 3PL for c != 0, else 2PL (ModelOrigin::inferred; a 1PL comes only from a model map).
// Refused, with the line: several subtests (their layout is not known), an item line that ends
// before column 106, a field that is not a number (an overflowed field of asterisks), item counts
// on lines 3 and 4 that the item lines do not match.
//
// Index base: items are zero-based vectors in file order; lines count from 1 (0: the file as a
// whole), and the problems come in line order, those of the file as a whole first.
// Module state: none.
#ifndef QZ_LINK_INPUT_FORMATS_BILOGPAR_H
#define QZ_LINK_INPUT_FORMATS_BILOGPAR_H

#include <string>
#include <string_view>

#include "link/input/formats/SourceForm.h"

namespace qz {

// Reads the items of `text`, the whole contents of a BILOG-MG .PAR file; `fileName` is kept in
// the result for messages.
SourceForm ReadBilogParText(std::string_view text, const std::string& fileName);

}  // namespace qz

#endif  // QZ_LINK_INPUT_FORMATS_BILOGPAR_H

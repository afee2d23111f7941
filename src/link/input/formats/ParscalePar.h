// Reading a PARSCALE item parameter file (.PAR, saved with >SAVE PARM=...): dichotomous and graded
// items in blocks whose items share the category parameters, on the metric the run used (the file
// does not say which D).
//
// The layout, in fixed columns: two title lines; line 3 an 8-character keyword, then the number of
// blocks, the number of items and the model code (I5 each: columns 9-13, 14-18, 19-23; two more
// I5 fields are not read); then the number of items of each block, I5 each, 30 a line, on as many
// lines as the blocks need (blank lines among them skipped); a line `GROUP 01`; then for each block
// one line per item and two lines of category parameters (values, then standard errors) that the
// block's items share. An item line:
//    1-8  block name          18-27  slope a
//   9-13  categories K        38-47  location b
//  14-17  item name           58-67  guessing c   (each of the three followed by its SE, not read)
// K and the name touch (`BLK1        20001` is K = 2, item 0001): fields are read from their
// columns, never split at blanks. A category line holds K fields of 10 columns.
// K = 2: a dichotomous item with a, b = location and c = guessing, 3PL for c != 0, else 2PL
// (ModelOrigin::inferred); its two category values are dummies. K > 2 under a graded model code
// (1 or 3): GRM with thresholds b_k = location - c_k, k = 1 .. K-1, from the block's category
// values c_k (the K-th is a dummy), ModelOrigin::file. The thresholds are not checked for order
// here (FormFile.h does, with the item and line).
// Refused, with the line: blocks of more than two categories under a partial-credit code (5, 7:
// the sign of their category parameters is not settled), any other model code (the whole file),
// a second GROUP line (several groups), block counts that do not sum to the item count, items of
// one block with different block names or category counts, an item line that ends before column
// 67, a field that is not a number, a category line without exactly K fields, a guessing value on
// a graded item, lines after the last block.
//
// Index base: items are zero-based vectors in file order; lines count from 1 (0: the file as a
// whole), and the problems come in line order, those of the file as a whole first.
// Module state: none.
#ifndef QZ_LINK_INPUT_FORMATS_PARSCALEPAR_H
#define QZ_LINK_INPUT_FORMATS_PARSCALEPAR_H

#include <string>
#include <string_view>

#include "link/input/formats/SourceForm.h"

namespace qz {

// Reads the items of `text`, the whole contents of a PARSCALE .PAR file; `fileName` is kept in
// the result for messages.
SourceForm ReadParscaleParText(std::string_view text, const std::string& fileName);

}  // namespace qz

#endif  // QZ_LINK_INPUT_FORMATS_PARSCALEPAR_H

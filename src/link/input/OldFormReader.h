// Reads the old form of an equating run: a sectioned file, in the scaling input's format, whose
// $Item_Parameters section holds every item of the old form. It is read by the classic section
// readers with the classic rules (header kinds, a header of no kind ends the reading, a repeated
// section replaces the earlier one); its other sections are checked and set aside, and it needs
// no $Link_Item_Parameters section.
//
// Index base: zero-based; items in file order.
// Module state: none.
#ifndef QZ_LINK_OLDFORMREADER_H
#define QZ_LINK_OLDFORMREADER_H

#include <cstdio>
#include <vector>

#include "link/LinkModel.h"
#include "link/input/ReadInput.h"

namespace qz {

// Reads `stream` (seekable, open for reading) into `items`. On failure `problems` holds one error
// naming the header line of the section at fault (0: the file as a whole) and `items` is empty.
ReadOutcome ReadOldForm(std::FILE* stream, std::vector<Item>& items);

}  // namespace qz

#endif  // QZ_LINK_OLDFORMREADER_H

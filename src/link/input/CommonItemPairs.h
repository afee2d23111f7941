// Pairing the link items of a LinkInput built from items given directly (the R package's data
// frames) with their new-form namesakes, as the classic reader pairs those of a file: each link
// item's namesake is the first new-form item of exactly its name.
//
// Index base: zero-based; newCommon[i] is the namesake of linkItems[i].
// Module state: none.
#ifndef QZ_LINK_INPUT_COMMONITEMPAIRS_H
#define QZ_LINK_INPUT_COMMONITEMPAIRS_H

#include <string>

#include "link/LinkModel.h"

namespace qz {

// Fills input.newCommon from input.newItems and input.linkItems, through one index of the names so
// that large forms pair in linear time. Returns false, with input.newCommon empty and the name of
// the first link item that has no namesake in `unpaired`.
bool PairCommonItems(LinkInput& input, std::string& unpaired);

}  // namespace qz

#endif  // QZ_LINK_INPUT_COMMONITEMPAIRS_H

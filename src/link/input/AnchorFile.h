// Reading an anchor file: the common items a link is restricted to, one a line, as a name both
// forms share or as a pair `new_name,old_name` for an item renamed between the forms (the two
// kinds may mix). CSV or tab-separated (see CsvRecords.h); an optional header row reads `item`,
// `name` or `new_name,old_name` (without regard to case), so an item named item or name cannot
// be the first row. A row with an empty second cell is a shared name. A name given twice on one
// side is an error.
//
// Index base: pairs zero-based in file order; lines count from 1 (0: the file as a whole), and the
// problems come in line order, those of the file as a whole first.
// Module state: none.
#ifndef QZ_LINK_INPUT_ANCHORFILE_H
#define QZ_LINK_INPUT_ANCHORFILE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/LinkModel.h"

namespace qz {

// One anchor item: its name on the new form and on the old form, and its line.
struct AnchorPair {
  std::string newName;
  std::string oldName;
  std::int32_t line = 0;
};

// An anchor file read. On failure (`ok` false) `pairs` is empty and `problems` holds at least one
// error; a file without any item is an error.
struct AnchorList {
  bool ok = false;
  std::string file;
  std::vector<AnchorPair> pairs;
  std::vector<InputProblem> problems;
};

// Reads the anchor items from `text` (the whole file; `fileName` for messages and the separator)
// or from the file `path` (standard input for "-").
AnchorList ReadAnchorText(std::string_view text, const std::string& fileName);
AnchorList ReadAnchorFile(const std::string& path);

}  // namespace qz

#endif  // QZ_LINK_INPUT_ANCHORFILE_H

// Reading an ability distribution (one scale's points, with or without weights) from a CSV or
// tab-separated file (see CsvRecords.h), by the rules of the sectioned input's ability sections:
// one column gives unweighted points, two columns points and weights, used as they are (not
// sorted, not normalised).
//
// The file may open with a header row, `theta` or `theta,weight` (without regard to case); a
// first row whose first cell is the word theta is that header, any other first row is data. The
// header, or without one the first row, decides the number of columns, and every row must have
// exactly that many cells. Every cell must be a finite number (an empty cell or NA is an error);
// weights must be 0 or more with a positive, finite sum.
//
// Index base: points and weights zero-based in file order; lines in problems count from 1 (0: the
// file as a whole), and the problems come in line order, those of the file as a whole first.
// Module state: none.
#ifndef QZ_LINK_INPUT_THETAFILE_H
#define QZ_LINK_INPUT_THETAFILE_H

#include <string>
#include <string_view>
#include <vector>

#include "link/LinkModel.h"

namespace qz {

// One ability file read. On failure (`ok` false) `section` is empty (present false) and
// `problems` holds at least one error; on success `section.present` is true.
struct ThetaInput {
  bool ok = false;
  std::string file;
  AbilitySection section;
  std::vector<InputProblem> problems;
};

// Reads the ability points from `text` (the whole file; `fileName` for messages and the
// separator) or from the file `path` (standard input for "-").
ThetaInput ReadThetaText(std::string_view text, const std::string& fileName);
ThetaInput ReadThetaFile(const std::string& path);

}  // namespace qz

#endif  // QZ_LINK_INPUT_THETAFILE_H

// The input check: reads a sectioned linking input line by line the way the classic reader does,
// with the reader's own line reading, field splitting and header classification, and reports every
// problem with its line and what to change. The reader's failures (a blank or short row, an
// over-long row, an empty section, a missing required section, a link item without namesake) are
// errors: the check finds such an error if and only if the classic reader fails. Errors of
// qzlink's own rules on rows the reader reads (InputProblem::classicReads) come on top: an item's
// a that is not a finite number above 0, a b that is not finite, a c outside [0, 1), a link item
// given twice. Warnings name what the classic reading silently changes or skips (a name cut to 8
// bytes, names that agree in their first 8 bytes, a section given again, which replaces the earlier
// one, a header of no known kind that ends the reading, CRLF line ends, a byte-order mark before
// the first header) and two weighted ability distributions of different lengths, on which qz's
// computation stops (the one warning marked InputProblem::stopsClassicRun). The ranges and the
// repeated link items are checked on the rows of the last section of each kind, the rows read.
//
// Index base: InputProblem::line counts from 1; 0 stands for the input as a whole.
// Module state: none.
#ifndef QZ_LINK_INPUTCHECK_H
#define QZ_LINK_INPUTCHECK_H

#include <cstdio>
#include <vector>

#include "link/LinkModel.h"
#include "link/input/ReadInput.h"

namespace qz {

// Checks `stream` from its current position to its end (it is left there), one line at a time.
// Problems come in line order, those of the input as a whole (line 0) first.
// readerRows: null, or the classic reader's reading of the same bytes, which succeeded: the item
// rows' names and values are then taken from its newItems and linkItems (the rows of the last
// section of each kind) rather than scanned again, and the ability rows are not converted again
// (the problems are the same either way, since the check fails exactly where the reader does).
// skipEndBlanks: blank lines that end a section (or the file) are a warning, and the section ends
// before them, as qzlink reads them; without it they are errors, as the classic reader fails on
// them.
std::vector<InputProblem> CheckLinkInput(std::FILE* stream, const LinkInput* readerRows = nullptr,
                                         bool skipEndBlanks = false);

// True when at least one of `problems` is an error.
bool HasError(const std::vector<InputProblem>& problems);

// True when at least one of `problems` is an error of the classic reader's (one it fails on, not
// one of qzlink's own rules: InputProblem::classicReads).
bool HasReaderError(const std::vector<InputProblem>& problems);

// True for a warning on which qz stops (InputProblem::stopsClassicRun): a plain run runs the
// methods it can, but the check, which answers whether the input can be linked as qz links it,
// fails on it.
bool FailsCheckOnly(const InputProblem& problem);

// The check's verdict on a reading: read, and no problem on which qz stops.
bool PassesCheck(const ReadOutcome& read);

// What a link of `input` with `settings` would meet before any fit: an error for each
// characteristic-curve method whose points cannot run it as the options ask (weights that cannot
// weigh its criterion, distributions the rules cannot pair), naming the method; and the point
// rules' warnings (what they would do to the points). Line 0: the input as a whole.
std::vector<InputProblem> CheckLinkPlans(const LinkInput& input, const Settings& settings);

}  // namespace qz

#endif  // QZ_LINK_INPUTCHECK_H

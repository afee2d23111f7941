// The --equate run of qzlink: reads the old form, takes the chosen method's coefficients from the
// linking result, equates, carries the coefficients' jackknife into the equivalents when it was
// run (--jackknife) and formats the conversion. It prints nothing and writes no file: the command
// prints the problems and messages it hands back and writes the text and the HTML report.
//
// Module state: none.
#ifndef QZ_QZLINK_EQUATINGCOMMAND_H
#define QZ_QZLINK_EQUATINGCOMMAND_H

#include <string>
#include <vector>

#include "link/LinkModel.h"
#include "link/diagnostics/Jackknife.h"
#include "link/equating/EquatingModel.h"
#include "qzlink/Options.h"

namespace qz {

struct EquatingRun {
  int status = kExitFailure;
  std::vector<InputProblem> oldFormProblems;  // the old form file's errors and warnings
  std::string error;                          // why it failed, when not about the old form file
  std::string text;                           // the formatted conversion, when status is kExitOk
  EquatingResult result;                      // what `text` shows, when status is kExitOk
};

// Equates the input's new form (already read into `input` and linked into `linking`) to the old
// form of options.equating, which must be set. `jackknife` is the coefficients' jackknife of
// `linking` when --jackknife asked for it, else null.
EquatingRun RunEquating(const CommandOptions& options, const LinkInput& input,
                        const LinkResult& linking, const JackknifeResult* jackknife);

}  // namespace qz

#endif  // QZ_QZLINK_EQUATINGCOMMAND_H

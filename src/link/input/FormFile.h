// Reading one form's items from the file it came in, whatever wrote it: an item table
// (ItemTable.h), the CSV of the mirt route, or the parameter file of a calibration program
// (formats/SourceForm.h and its readers). Every form comes out as an item table on the run's D,
// with a statement of what the reading assumed (FormSource).
//
// The metric. None of these files records its scaling constant D_s: it is the user's (`sourceD`)
// or the format's default: 1 for mirt, flexMIRT and IRTPRO (slope-intercept programs on the
// natural logistic), 1.7 for BILOG-MG and for ICL's dichotomous items, the run's D for an item
// table; PARSCALE has none, so its D_s must be given. ICL's polytomous items are always on D_s = 1.
// A slope is put on the run's D as a_t = a_s · D_s / D_t; b, c and the steps do not change. A 1PL
// or PCM item keeps its model only while its slope is 1 on the run's D; otherwise it becomes 2PL or
// GPCM with that slope (as a D_s other than D_t makes it), and the statement says so.
//
// Models a file does not name come from the model map (an entry naming an item whose model the
// file names must agree with it; a dichotomous item takes a dichotomous word only, 2PL and 1PL
// only with c = 0), else from the reader's inference, which the statement counts.
//
// After conversion every item is checked as an item table's row is: a > 0, 0 <= c < 1, finite b
// and steps, GRM thresholds increasing (so a reversed sign shows), names unique.
//
// Index base: items in file order; lines count from 1.
// Module state: none.
#ifndef QZ_LINK_INPUT_FORMFILE_H
#define QZ_LINK_INPUT_FORMFILE_H

#include <optional>
#include <string>
#include <string_view>

#include "link/LinkModel.h"
#include "link/input/ItemTable.h"

namespace qz {

// What reading a form takes besides its file.
struct FormOptions {
  std::optional<FormFormat> format;    // none: by the file's name (FormatOfFileName)
  std::optional<double> sourceD;       // none: the format's default
  const ModelMap* modelMap = nullptr;  // must outlive the call; null: no map
  double runD = 1.7;                   // the D the run links on
};

// A form read, as an item table on the run's D, and what the reading assumed. On failure
// `table.ok` is false and its problems say why; `source` holds what was known.
struct FormRead {
  ItemTable table;
  FormSource source;
};

// The format of `file` by its name: parameter files of several programs share an extension
// (.par: BILOG-MG, PARSCALE and ICL; -prm.txt: flexMIRT and IRTPRO), so those need the format
// named (false, with the candidates in `why`); any other name is an item table.
bool FormatOfFileName(const std::string& file, FormFormat& format, std::string& why);

// Reads a form from `text` (the whole file; `fileName` for messages and the separator of a table)
// or from the file `path` (standard input for "-").
FormRead ReadFormText(std::string_view text, const std::string& fileName,
                      const FormOptions& options);
FormRead ReadFormFile(const std::string& path, const FormOptions& options);

// The statement of `source` for a person: "BILOG-MG .PAR, source D 1.7 (the format's default)".
std::string FormSourceSummary(const FormSource& source);

}  // namespace qz

#endif  // QZ_LINK_INPUT_FORMFILE_H

// Reading one form's items from an item table, as estimation software writes it, and writing a
// form back in the table's own columns; also the model map that names the models of a table
// without a model column.
//
// The table: CSV or tab-separated (see CsvRecords.h), a header row, then one row per item.
// Columns, named without regard to case:
//   item | name   the item's name (any length, UTF-8, matched exactly, once in a table); an
//                 unnamed first column (R's row names) is the name column too
//   model         1PL, 2PL, 3PL, GRM, GPCM or PCM
//   itemtype      the same as an estimation package's words: Rasch (1PL, or PCM for a row with
//                 b1, b2, ... and no b), 2PL, 3PL, graded (GRM), gpcm (GPCM); any other is an error
//   a             slope; empty for 1PL and PCM means 1, any other value for them is an error
//   b             a dichotomous item's difficulty (or give it as b1)
//   b1 ... bK     GRM thresholds (strictly increasing) or GPCM/PCM steps; K - 1 values for K
//                 categories, none after an empty one
//   c | g         lower asymptote: required for 3PL (0 <= c < 1); empty or 0 for 2PL and 1PL;
//                 empty or 0 for polytomous items
//   u             upper asymptote: empty or 1 (the four-parameter model is not supported)
// Any other column is ignored with a warning. Empty cells and NA give no value; NaN and infinite
// values are errors. A row may have fewer cells than the header (the rest are empty), not more.
// Without a model column each row's model comes from the model map, else from its columns where
// they decide it: b (or b1 alone) with a c other than 0 is 3PL, with c = 0 or none 2PL (as every
// reader of a file without models decides, FormFile.h); several b values need
// the map. Every rule is applied row by row, never carried over from another row.
//
// Index base: items, lines and columns of a layout are zero-based vectors in file order; lines
// in problems count from 1 (0: the file as a whole), and every reader's problems come in line
// order, those of the file as a whole first.
// Module state: none.
#ifndef QZ_LINK_INPUT_ITEMTABLE_H
#define QZ_LINK_INPUT_ITEMTABLE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "link/LinkModel.h"
#include "link/input/CsvRecords.h"

namespace qz {

// How the reader used a column.
enum class ColumnUse { name, model, itemType, a, b, step, c, u, categories, ignored };

// One column of a table: its header as written, its use, and for a step column its k (b_k, from
// 1; 0 for every other column).
struct TableColumn {
  std::string header;
  ColumnUse use = ColumnUse::ignored;
  std::int32_t step = 0;
};

// The columns of a table in file order, with its separator: what WriteItemTable writes again.
struct TableLayout {
  char separator = kCommaSeparator;
  std::vector<TableColumn> columns;
};

// One item of a model map and the line it is on.
struct ModelMapEntry {
  std::string name;
  ItemModel model = ItemModel::twoPL;
  std::int32_t line = 0;
};

// A model map file: a header `item,model` (either order, other columns ignored with a warning),
// then one row per item with one of the six model words. Duplicate names are errors.
struct ModelMap {
  bool ok = false;
  std::string file;
  std::vector<ModelMapEntry> entries;  // file order; empty on failure
  std::vector<InputProblem> problems;
};

// Reads a model map from `text` (the whole file; `fileName` for messages and the separator) or
// from the file `path`.
ModelMap ReadModelMapText(std::string_view text, const std::string& fileName);
ModelMap ReadModelMapFile(const std::string& path);

// A model map's entries by item name.
class ModelLookup {
 public:
  explicit ModelLookup(const ModelMap* map);
  // The entry naming `name`; null when there is no map or it does not name the item.
  const ModelMapEntry* Find(const std::string& name) const;
  // The map's file, for messages; empty without a map.
  const std::string& file() const { return file_; }

 private:
  std::unordered_map<std::string, const ModelMapEntry*> entries_;
  std::string file_;
};

// Warns in `problems`, on line 0, of each entry of `map` (null: none) that names none of `items`:
// "the model map's item 'X' (map.csv:4) is not in this `what`".
void WarnOfUnusedMapEntries(const ModelMap* map, const std::vector<Item>& items,
                            const std::string& what, std::vector<InputProblem>& problems);

// What the table reader needs besides the table.
struct ItemTableOptions {
  // Models by item name, for a table without a model column or with empty model cells. A name
  // of the map that is not in the table is a warning; a model that disagrees with the table's
  // model column an error. Null: no map. Must outlive the call.
  const ModelMap* modelMap = nullptr;
  // The CSV of the mirt route (coef(mod, IRTpars = TRUE, simplify = TRUE)$items with itemtype and
  // K columns): its K column gives each item's categories and is checked against its b values; a
  // column of a multidimensional or unconverted model (a1, a2, ..., d, d1, ...) is an error; a
  // dichotomous row that nothing names is 3PL for c != 0 and 2PL for c = 0.
  bool mirtRoute = false;
};

// The columns WriteItemTable needs for `items` whatever their models: item, model, a, b, c and
// b1 .. bK for the most steps an item has; comma-separated.
TableLayout ItemTableLayoutFor(const std::vector<Item>& items);

// One form read from an item table, with one item at least. On failure (`ok` false) `items` and
// `lines` are empty and `problems` holds at least one error; `layout` holds the columns when the
// header was read.
struct ItemTable {
  bool ok = false;
  std::string file;
  std::vector<Item> items;          // file order
  std::vector<std::int32_t> lines;  // lines[i]: the line item i is on
  TableLayout layout;
  std::vector<InputProblem> problems;  // line order; each naming its column ("column 'b2': ...")
};

// Reads a table from `text` (the whole file; `fileName` for messages and the separator) or from
// the file `path` (standard input for "-").
ItemTable ReadItemTableText(std::string_view text, const std::string& fileName,
                            const ItemTableOptions& options = {});
ItemTable ReadItemTableFile(const std::string& path, const ItemTableOptions& options = {});

// A table written by WriteItemTable, or why it could not be.
struct WrittenTable {
  bool ok = false;
  std::string text;   // the whole table, header first, LF line ends; empty on failure
  std::string error;  // names the item and the column it needs; empty on success
};

// Writes `items` in `layout`'s columns and order, a header row then one row per item in the
// order given: numbers with 17 significant digits, so that the table reads back to the same
// doubles; cells of parameters an item's model does not have empty (ignored columns empty too);
// u as 1 for a dichotomous item. A dichotomous item's b goes to the b column, or to b1 when
// there is none. A 1PL or PCM item whose a is not 1 (as carrying it to another scale makes it) is
// written as 2PL or GPCM, since a table of those models says a = 1. Fails when an item needs a
// column the layout lacks (a for an a other than 1, b or b1, c for a 3PL item, a step column for
// each step, b for a 1PL item under an itemtype column), or the layout has no name column.
WrittenTable WriteItemTable(const ItemList& items, const TableLayout& layout);

}  // namespace qz

#endif  // QZ_LINK_INPUT_ITEMTABLE_H

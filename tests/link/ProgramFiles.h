// Writers of the parameter files calibration programs write, for the tests of their readers and of
// the links of forms read from them. Each writes a sample file from known items in our a/b form,
// the slopes on the file's own D (as the program would print them), through the program's layout
// and the inverse of the reader's conversion, with the program's own number format:
//   BILOG-MG .PAR    F10.5 columns; intercept -a*b, loading a/sqrt(1 + a^2)
//   PARSCALE .PAR    blocks; graded category values c_k = location - b_k, location the mean of b_k
//   flexMIRT -prm    tabs, %.7f; s = a, d = -a*b, logit g; GPC intercept contrasts from T*gamma = d
//   IRTPRO -prm      tabs, %.5f; s = a, d = -a*b, with trailing a/b copies that agree
//   ICL .par         tabs, %.6f; a, b, c or a and the steps; with or without the model word
//   mirt CSV         item, itemtype, K, a, b, g, u, b1.. as write.csv writes coef(IRTpars = TRUE)
// Also the small text helpers those tests share.
//
// Index base: items and lines of text are zero-based vectors in file order; line numbers count
// from 1.
// Module state: none.
#ifndef QZ_TESTS_LINK_PROGRAMFILES_H
#define QZ_TESTS_LINK_PROGRAMFILES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "link/LinkModel.h"
#include "link/Names.h"
#include "link/input/CsvRecords.h"
#include "link/input/formats/SlopeIntercept.h"
#include "link/input/formats/SourceForm.h"

namespace qztest {

const double kPi = std::acos(-1.0);

// `value` printed with the printf `format` (one conversion of a double).
inline std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// `text` with every LF made CR LF.
inline std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The lines of `text`, each ended by LF (the last too), without their ends.
inline std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// `lines`, each ended by LF.
inline std::string TextOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// `lines` (fields separated by blanks, easier to read in a test) with every blank a tab, each
// line ended by `end`.
inline std::string TabbedFile(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string text;
  for (std::string line : lines) {
    for (char& c : line) {
      if (c == ' ') c = '\t';
    }
    text += line + end;
  }
  return text;
}

// Every problem of a reading (a SourceForm, an ItemTable: anything with `file` and `problems`),
// one a line, as the program prints them.
template <typename Reading>
std::string AllProblems(const Reading& reading) {
  std::string text;
  for (const qz::InputProblem& problem : reading.problems) {
    text += qz::FormatProblem(reading.file, problem) + "\n";
  }
  return text;
}

// A reading refused: no items kept, and its first problem an error on `line` holding `phrase`.
inline void ExpectRefused(const qz::SourceForm& form, std::int32_t line,
                          const std::string& phrase) {
  EXPECT_FALSE(form.ok);
  EXPECT_TRUE(form.items.empty());
  EXPECT_TRUE(form.lines.empty());
  EXPECT_TRUE(form.origins.empty());
  ASSERT_FALSE(form.problems.empty());
  EXPECT_EQ(form.problems[0].severity, qz::InputProblem::Severity::error);
  EXPECT_EQ(form.problems[0].line, line) << AllProblems(form);
  EXPECT_NE(form.problems[0].message.find(phrase), std::string::npos) << AllProblems(form);
}

// ---- BILOG-MG .PAR

// The length of an item line as the program writes it.
constexpr std::size_t kBilogLineLength = 152;

// An item line in the program's columns: name A8, subtest A8, then pairs of F10.5 values and
// their standard errors (intercept -a*b, a, b, the loading a/sqrt(1+a^2), c, drift), ten blanks,
// the sequence number I4 and the two one-character flags. c = 0 is printed with SE 0, as the
// program prints a fixed c (2PL items).
inline std::string BilogItemLine(const qz::Item& item, int sequence) {
  const double intercept = -(item.a * item.b);
  const double loading = item.a / std::sqrt(1.0 + item.a * item.a);
  const double cError = item.c == 0.0 ? 0.0 : 0.021;
  char line[256];
  std::snprintf(line, sizeof line,
                "%-8s%-8s%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f"
                "%10s%4d%c%c",
                item.name.c_str(), "TEST0001", intercept, 0.041, item.a, 0.052, item.b, 0.061,
                loading, 0.031, item.c, cError, 0.0, 0.0, "", sequence, '1', '0');
  return line;
}

// A .PAR file of one subtest holding `items` (dichotomous): a title line, a blank one (80
// blanks), the counts, then the item lines from line 5.
inline std::string BilogFile(const std::vector<qz::Item>& items) {
  char counts[32];
  std::snprintf(counts, sizeof counts, "%4d%4d\n%4zu\n", 1, static_cast<int>(items.size()),
                items.size());
  std::string text = "KNOWN ITEMS WRITTEN BY THE TEST\n" + std::string(80, ' ') + "\n" + counts;
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += BilogItemLine(items[i], static_cast<int>(i + 1)) + "\n";
  }
  return text;
}

// ---- PARSCALE .PAR

// One block: its name (A8) and its items, dichotomous ones (no steps) or graded ones whose
// thresholds differ by one shift, since the block shares its category values.
struct ParscaleBlock {
  std::string name;
  std::vector<qz::Item> items;
};

// The sign of the category values written: PARSCALE's (threshold = location - value) or the
// reverse (threshold = location + value), the misreading of the sign turned into a file.
enum class CategorySign { locationMinus, locationPlus };

// A file in the program's layout from `blocks`, under model `code` (1 or 3: graded): location =
// the mean of an item's thresholds, category values c_k = location - b_k (centred: they sum to 0;
// b_k - location with `sign` locationPlus), the K-th a dummy 0; dichotomous blocks with two dummy
// zeros. The block counts are I5, 30 a line, the lines `separator` between the count lines.
// Out: `lines`, the line of each item (appended).
inline std::string ParscaleFile(const std::vector<ParscaleBlock>& blocks, int code,
                                const std::vector<std::string>& separator,
                                std::vector<std::int32_t>& lines,
                                CategorySign sign = CategorySign::locationMinus) {
  std::size_t items = 0;
  for (const ParscaleBlock& block : blocks) items += block.items.size();
  char header[64];
  std::snprintf(header, sizeof header, "SEPARATE%5zu%5zu%5d%5d%5d", blocks.size(), items, code, 0,
                1);
  std::vector<std::string> out = {"KNOWN ITEMS WRITTEN BY THE TEST", "", header};
  std::string counts;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (b > 0 && b % 30 == 0) {
      out.push_back(counts);
      out.insert(out.end(), separator.begin(), separator.end());
      counts.clear();
    }
    counts += Printed("%5.0f", static_cast<double>(blocks[b].items.size()));
  }
  out.push_back(counts);
  out.push_back("GROUP 01");
  const double toValue = sign == CategorySign::locationMinus ? 1.0 : -1.0;
  for (const ParscaleBlock& block : blocks) {
    const std::vector<double>& first = block.items[0].steps;
    const std::size_t categories = first.empty() ? 2 : first.size() + 1;
    std::vector<double> deviations(categories, 0.0);  // the last stays the dummy 0
    for (const qz::Item& item : block.items) {
      double location = 0.0;
      for (double threshold : item.steps) location += threshold;
      if (!item.steps.empty()) location /= static_cast<double>(item.steps.size());
      for (std::size_t k = 0; k < item.steps.size(); ++k) {
        const double deviation = toValue * (location - item.steps[k]);
        // The fixture: the items of a block share their category values.
        if (&item != &block.items[0] && std::abs(deviation - deviations[k]) > 1e-12) {
          ADD_FAILURE() << "item " << item.name << " does not share its block's categories";
        }
        deviations[k] = deviation;
      }
      char line[128];
      std::snprintf(line, sizeof line, "%-8s%5zu%-4s%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f",
                    block.name.c_str(), categories, item.name.c_str(), item.a, 0.041,
                    item.steps.empty() ? item.b : location, 0.052, item.c,
                    item.c == 0.0 ? 0.0 : 0.021);
      out.push_back(line);
      lines.push_back(static_cast<std::int32_t>(out.size()));
    }
    std::string values;
    std::string errors;
    for (std::size_t k = 0; k < categories; ++k) {
      values += Printed("%10.5f", deviations[k]);
      errors += Printed("%10.5f", k + 1 < categories && categories > 2 ? 0.02 + 0.01 * k : 0.0);
    }
    out.push_back(values);
    out.push_back(errors);
  }
  return TextOf(out);
}

// The file of `items` with one block each (BLK1, BLK2, ...), graded code 3. Out: `lines`, the line
// of each item.
inline std::string ParscaleFile(const std::vector<qz::Item>& items,
                                std::vector<std::int32_t>& lines,
                                CategorySign sign = CategorySign::locationMinus) {
  std::vector<ParscaleBlock> blocks;
  for (const qz::Item& item : items) {
    blocks.push_back({"BLK" + std::to_string(blocks.size() + 1), {item}});
  }
  return ParscaleFile(blocks, 3, {}, lines, sign);
}

// ---- flexMIRT and IRTPRO -prm.txt (slope-intercept)

// A polytomous item of `model` with slope a and these steps, each within `tolerance`.
inline void ExpectPolytomousItem(const qz::Item& item, qz::ItemModel model, double a,
                                 const std::vector<double>& steps, double tolerance) {
  EXPECT_EQ(item.model, model) << item.name;
  EXPECT_DOUBLE_EQ(item.a, a) << item.name;
  ASSERT_EQ(item.steps.size(), steps.size()) << item.name;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    EXPECT_NEAR(item.steps[k], steps[k], tolerance) << item.name << " step " << k + 1;
  }
}

// The four items of the layout document's invented slope-intercept example, which flexMIRT and
// IRTPRO write alike, as read on lines 1-4: ITEM1 3PL (1.6, -0.5, c 0.2 within `cTolerance`, its
// logit's printed digits), ITEM2 2PL (0.9, 0.7), ITEM3 GRM 1.3 (-1.1, 0.2, 1.4), ITEM4 GPCM 0.9
// with steps (-1.0, 0.2, 1.1) within 2e-5 (the example's γ carry 5 decimals).
inline void ExpectSlopeInterceptExample(const qz::SourceForm& form, double cTolerance) {
  ASSERT_TRUE(form.ok) << AllProblems(form);
  ASSERT_EQ(form.items.size(), 4u);
  EXPECT_EQ(form.lines, (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(form.origins, std::vector<qz::ModelOrigin>(4, qz::ModelOrigin::file));
  const qz::Item& i1 = form.items[0];
  EXPECT_EQ(i1.name, "ITEM1");
  EXPECT_EQ(i1.model, qz::ItemModel::threePL);
  EXPECT_DOUBLE_EQ(i1.a, 1.6);
  EXPECT_DOUBLE_EQ(i1.b, -0.5);
  EXPECT_NEAR(i1.c, 0.2, cTolerance);
  const qz::Item& i2 = form.items[1];
  EXPECT_EQ(i2.model, qz::ItemModel::twoPL);
  EXPECT_DOUBLE_EQ(i2.a, 0.9);
  EXPECT_DOUBLE_EQ(i2.b, 0.7);
  EXPECT_EQ(i2.c, 0.0);
  EXPECT_TRUE(i2.steps.empty());
  ExpectPolytomousItem(form.items[2], qz::ItemModel::grm, 1.3, {-1.1, 0.2, 1.4}, 1e-12);
  ExpectPolytomousItem(form.items[3], qz::ItemModel::gpcm, 0.9, {-1.0, 0.2, 1.1}, 2e-5);
}

// One item to write: our a/b form, and for a GPC the intercept contrasts to write it with.
struct SlopeInterceptItem {
  qz::Item item;
  std::int64_t interceptType = qz::kTrendContrasts;
};

// The GPC category intercepts of `item`: d_0 = 0, d_j = -a*(b_1 + ... + b_j), j = 1..K-1.
inline std::vector<double> GpcIntercepts(const qz::Item& item) {
  std::vector<double> d(item.steps.size() + 1, 0.0);
  double sum = 0.0;
  for (std::size_t j = 1; j < d.size(); ++j) d[j] = -item.a * (sum += item.steps[j - 1]);
  return d;
}

// Solves the n×n system `m`·x = `r` (row-major) by Gaussian elimination with partial pivoting.
inline std::vector<double> SolveLinear(std::vector<std::vector<double>> m, std::vector<double> r) {
  const std::size_t n = r.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < n; ++row) {
      if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
    }
    std::swap(m[col], m[pivot]);
    std::swap(r[col], r[pivot]);
    for (std::size_t row = col + 1; row < n; ++row) {
      const double f = m[row][col] / m[col][col];
      for (std::size_t j = col; j < n; ++j) m[row][j] -= f * m[col][j];
      r[row] -= f * r[col];
    }
  }
  std::vector<double> x(n);
  for (std::size_t i = n; i-- > 0;) {
    double sum = r[i];
    for (std::size_t j = i + 1; j < n; ++j) sum -= m[i][j] * x[j];
    x[i] = sum / m[i][i];
  }
  return x;
}

// The trend contrasts γ of the category intercepts `d` (d_0 = 0): the solution of T·γ = d over
// rows k = 1..K−1 of T (row 0 is zeros), whose column 1 is k and column j sin(π(j−1)k/(K−1)).
inline std::vector<double> TrendGammaBySolving(const std::vector<double>& d) {
  const std::size_t k = d.size();
  std::vector<std::vector<double>> t(k - 1, std::vector<double>(k - 1));
  for (std::size_t row = 1; row < k; ++row) {
    t[row - 1][0] = static_cast<double>(row);
    for (std::size_t j = 2; j < k; ++j) {
      t[row - 1][j - 1] =
          std::sin(kPi * static_cast<double>((j - 1) * row) / static_cast<double>(k - 1));
    }
  }
  return SolveLinear(t, std::vector<double>(d.begin() + 1, d.end()));
}

// The intercept contrasts of a GPC with category intercepts `d` written with `type`: trend γ from
// `trendGamma`, identity γ = (d_1, ..., d_(K−1)).
inline std::vector<double> GpcGamma(const std::vector<double>& d, std::int64_t type,
                                    std::vector<double> (*trendGamma)(const std::vector<double>&)) {
  if (type == qz::kTrendContrasts) return trendGamma(d);
  return std::vector<double>(d.begin() + 1, d.end());
}

// The flexMIRT -prm.txt line of `known`, LF-ended: 1, label, group 1, one factor, model (1 3PL,
// 2 graded, 3 nominal), K, then logit g, d, s (3PL); d_1..d_(K−1), s (graded); scoring type 0 with
// α = (1, 0, ...), s, the intercept type and γ (GPC); numbers as flexMIRT prints them (%.7f).
inline std::string FlexmirtLine(const SlopeInterceptItem& known) {
  const qz::Item& item = known.item;
  const std::size_t k = item.steps.size() + 1;
  std::string line = "1\t" + item.name + "\t1\t1\t";
  auto add = [&line](double value) { line += "\t" + Printed("%.7f", value); };
  switch (item.model) {
    case qz::ItemModel::threePL:
      line += "1\t2";
      add(std::log(item.c / (1.0 - item.c)));
      add(-item.a * item.b);
      break;
    case qz::ItemModel::twoPL:
      line += "2\t2";
      add(-item.a * item.b);
      break;
    case qz::ItemModel::grm:
      line += "2\t" + std::to_string(k);
      for (double b : item.steps) add(-item.a * b);
      break;
    default: {
      line += "3\t" + std::to_string(k) + "\t0\t1";
      for (std::size_t j = 2; j < k; ++j) line += "\t0";
      add(item.a);
      line += "\t" + std::to_string(known.interceptType);
      for (double g : GpcGamma(GpcIntercepts(item), known.interceptType, TrendGammaBySolving)) {
        add(g);
      }
      return line + "\n";
    }
  }
  add(item.a);
  return line + "\n";
}

// A flexMIRT -prm.txt file of `items` in group 1, its group line last.
inline std::string FlexmirtFile(const std::vector<SlopeInterceptItem>& items) {
  std::string text;
  for (const SlopeInterceptItem& known : items) text += FlexmirtLine(known);
  return text + "0\tGroup1\t1\t1\t0\t0.0000000\t1.0000000\n";
}

inline std::string FlexmirtFile(const std::vector<qz::Item>& items) {
  std::vector<SlopeInterceptItem> known;
  for (const qz::Item& item : items) known.push_back({item});
  return FlexmirtFile(known);
}

// The IRTPRO -prm.txt line of `known`, fields separated by blanks (TabbedFile makes them tabs):
// label, one factor, model (1 3PL, 2 graded, 3 GPC), K, then s, d, logit g and the copies b, g
// (3PL); s, d_1..d_(K−1) and the copies b_k (graded); the GPC flag, s, α type 0 with α = (1, 0,
// ...), the intercept type, γ (trend γ from `trendGamma`), the copies k·s (K), d_0..d_(K−1) (K),
// location b (the mean of the steps) and deviations d'_0 = 0, d'_v = b − b_v. Every number %.5f,
// the copies from the known values.
inline std::string IrtproLine(
    const SlopeInterceptItem& known,
    std::vector<double> (*trendGamma)(const std::vector<double>&) = TrendGammaBySolving) {
  const qz::Item& item = known.item;
  const std::size_t k = item.steps.size() + 1;
  std::string line = item.name + " 1 ";
  auto add = [&line](double value) { line += " " + Printed("%.5f", value); };
  if (item.model == qz::ItemModel::threePL) {
    line += "1 2";
    add(item.a);
    add(-item.a * item.b);
    add(std::log(item.c / (1.0 - item.c)));
    add(item.b);
    add(item.c);
  } else if (item.model == qz::ItemModel::twoPL) {
    line += "2 2";
    add(item.a);
    add(-item.a * item.b);
    add(item.b);
  } else if (item.model == qz::ItemModel::grm) {
    line += "2 " + std::to_string(k);
    add(item.a);
    for (double b : item.steps) add(-item.a * b);
    for (double b : item.steps) add(b);
  } else {
    line += "3 " + std::to_string(k) + " 1";
    add(item.a);
    line += " 0 1";
    for (std::size_t j = 2; j < k; ++j) line += " 0";
    line += " " + std::to_string(known.interceptType);
    const std::vector<double> d = GpcIntercepts(item);
    for (double g : GpcGamma(d, known.interceptType, trendGamma)) add(g);
    for (std::size_t j = 0; j < k; ++j) add(static_cast<double>(j) * item.a);
    for (double dj : d) add(dj);
    double location = 0.0;
    for (double b : item.steps) location += b;
    location /= static_cast<double>(k - 1);
    add(location);
    add(0.0);
    for (double b : item.steps) add(location - b);
  }
  return line;
}

// An IRTPRO -prm.txt file of `items` (trend γ by solving), tab-separated, its group line last.
inline std::string IrtproFile(const std::vector<qz::Item>& items) {
  std::vector<std::string> lines;
  for (const qz::Item& item : items) lines.push_back(IrtproLine({item}));
  lines.push_back("Group1 1 0 0.00000 1.00000");
  return TabbedFile(lines);
}

// ---- ICL .par

// The file write_item_param writes for `items`: name, the model word when `words` (as
// -item_model adds it), then a, b, c or a and the steps, separated by tabs, each number %.6f.
inline std::string IclFile(const std::vector<qz::Item>& items, bool words) {
  std::string text;
  for (const qz::Item& item : items) {
    text += item.name;
    if (words) text += std::string("\t") + qz::ModelWord(item.model);
    std::vector<double> values = {item.a};
    if (item.steps.empty()) {
      values.push_back(item.b);
      values.push_back(item.c);
    } else {
      values.insert(values.end(), item.steps.begin(), item.steps.end());
    }
    for (const double value : values) text += "\t" + Printed("%.6f", value);
    text += "\n";
  }
  return text;
}

// ---- mirt CSV

// mirt's itemtype of `model`.
inline const char* MirtItemType(qz::ItemModel model) {
  switch (model) {
    case qz::ItemModel::threePL:
      return "3PL";
    case qz::ItemModel::twoPL:
      return "2PL";
    case qz::ItemModel::grm:
      return "graded";
    case qz::ItemModel::gpcm:
      return "gpcm";
    case qz::ItemModel::onePL:
    case qz::ItemModel::pcm:
      break;
  }
  return "Rasch";
}

// The CSV a user writes from coef(mod, IRTpars = TRUE, simplify = TRUE)$items with the itemtype
// and K columns (write.csv, row.names = FALSE, na = ""): item, itemtype, K, a, b, g, u, b1 ..
// b(most steps); dichotomous items fill a, b, g = c, u = 1, polytomous ones a and b1.., the rest
// empty; numbers with 15 significant digits, as write.csv prints them.
inline std::string MirtCsv(const std::vector<qz::Item>& items) {
  std::size_t most = 0;
  for (const qz::Item& item : items) most = std::max(most, item.steps.size());
  std::string text = "item,itemtype,K,a,b,g,u";
  for (std::size_t k = 1; k <= most; ++k) text += ",b" + std::to_string(k);
  text += "\n";
  for (const qz::Item& item : items) {
    const bool dichotomous = item.steps.empty();
    text += item.name + "," + MirtItemType(item.model) + "," +
            std::to_string(dichotomous ? 2 : item.steps.size() + 1) + "," +
            Printed("%.15g", item.a);
    text += dichotomous ? "," + Printed("%.15g", item.b) + "," + Printed("%.15g", item.c) + ",1"
                        : std::string(",,,");
    for (std::size_t k = 0; k < most; ++k) {
      text += "," + (k < item.steps.size() ? Printed("%.15g", item.steps[k]) : std::string());
    }
    text += "\n";
  }
  return text;
}

}  // namespace qztest

#endif  // QZ_TESTS_LINK_PROGRAMFILES_H

// Tests of the scaling input reader: header classification, statuses, the tables of the sections
// and the new form's table of the common items, over one or several input streams.
//
// Values are compared bit-exactly: the formatted input and the compiler both round the same
// decimal text to the nearest double, and the reader only copies them.
#include "linking/ReadIRTScaleData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

// Every output of one ReadScalingData call. The tables of the sections read belong to the caller,
// after a failure too; the common table exists only after success (a failed match releases it).
struct ScalingRead {
  std::int16_t status = 99;
  std::int32_t nNew = -7;
  std::int32_t nOld = -7;
  std::int32_t nThetasNew = -7;
  std::int32_t nThetasOld = -7;
  ItemName* newNames = nullptr;
  ItemParamTable newItemParam = {nullptr, nullptr, nullptr};
  ItemParamTable oldItemParam = {nullptr, nullptr, nullptr};
  ItemParamTable newCommonParam = {nullptr, nullptr, nullptr};
  ThetaDistribution newThetas = {nullptr, nullptr};
  ThetaDistribution oldThetas = {nullptr, nullptr};

  ScalingRead() = default;
  ScalingRead(const ScalingRead&) = delete;
  ScalingRead& operator=(const ScalingRead&) = delete;
  ~ScalingRead() {
    std::free(newItemParam[0]);
    std::free(newNames);
    std::free(oldItemParam[0]);
    std::free(newThetas[0]);
    std::free(oldThetas[0]);
    if (status == kReadOk) std::free(newCommonParam[0]);
  }

  void ReadStreams(const std::vector<std::FILE*>& files) {
    std::FILE* none[1] = {nullptr};
    status =
        ReadScalingData(static_cast<std::int16_t>(files.size()),
                        files.empty() ? none : files.data(), nNew, nOld, nThetasNew, nThetasOld,
                        newNames, newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas);
  }
  // Reads `parts` as the contents of that many input streams.
  void ReadParts(const std::vector<std::string>& parts) {
    std::vector<std::FILE*> files;
    for (const std::string& part : parts) files.push_back(qztest::StreamOf(part));
    ReadStreams(files);
    for (std::FILE* file : files) std::fclose(file);
  }
  void Read(const std::string& contents) { ReadParts({contents}); }
};

std::vector<double> Column(const double* p, std::int32_t n) { return {p, p + n}; }

std::vector<std::string> Names(const ItemName* names, std::int32_t n) {
  std::vector<std::string> result;
  for (std::int32_t i = 0; i < n; ++i) result.emplace_back(names[i]);
  return result;
}

void ExpectItemTable(const ItemParamTable table, std::int32_t n, const std::vector<double>& a,
                     const std::vector<double>& b, const std::vector<double>& c) {
  ASSERT_NE(table[0], nullptr);
  EXPECT_EQ(table[1], table[0] + n);
  EXPECT_EQ(table[2], table[0] + 2 * n);
  EXPECT_EQ(Column(table[0], n), a);
  EXPECT_EQ(Column(table[1], n), b);
  EXPECT_EQ(Column(table[2], n), c);
}

// A row of `length` characters before its line end: `start` padded with blanks.
std::string RowOfLength(const std::string& start, std::size_t length) {
  return start + std::string(length - start.size(), ' ') + "\n";
}

const std::string kItems =
    "$Item_Parameters\n"
    "M01 1.2 -0.8 0.2\n"
    "M02 0.95 0.1 0.18\n";
const std::string kLinks =
    "$Link_Item_Parameters\n"
    "M01 1.1 -0.55 0.19\n";
const std::string kThetas =
    "$Theta_Distribution\n"
    "-1.0 0.5\n"
    "1.0 0.5\n";
const std::string kLinkThetas =
    "$Link_Theta_Distribution\n"
    "0.0\n";

TEST(ReadIRTScaleData, ReadsTheExampleFileIntoExactTables) {
  std::FILE* file = std::fopen(qztest::SourcePath("examples/forms_full.txt").c_str(), "r");
  ASSERT_NE(file, nullptr);
  ScalingRead r;
  r.ReadStreams({file});
  std::fclose(file);
  ASSERT_EQ(r.status, kReadOk);

  ASSERT_EQ(r.nNew, 5);
  EXPECT_EQ(Names(r.newNames, 5), (std::vector<std::string>{"M01", "M02", "M03", "M04", "M05"}));
  ExpectItemTable(r.newItemParam, 5, {1.20, 0.95, 1.40, 0.80, 1.10},
                  {-0.80, 0.10, 0.65, 1.30, -1.45}, {0.20, 0.18, 0.22, 0.15, 0.25});
  ASSERT_EQ(r.nOld, 4);
  ExpectItemTable(r.oldItemParam, 4, {1.10, 1.25, 0.70, 1.00}, {-0.55, 0.95, 1.70, -1.20},
                  {0.19, 0.21, 0.16, 0.24});
  // The new form's rows of M01, M03, M04, M05, in link order; M02 is not used.
  ExpectItemTable(r.newCommonParam, 4, {1.20, 1.40, 0.80, 1.10}, {-0.80, 0.65, 1.30, -1.45},
                  {0.20, 0.22, 0.15, 0.25});

  const std::vector<double> points = {-3.0, -1.5, 0.0, 1.5, 3.0};
  ASSERT_EQ(r.nThetasNew, 5);
  ASSERT_NE(r.newThetas[0], nullptr);
  ASSERT_EQ(r.newThetas[1], r.newThetas[0] + 5);
  EXPECT_EQ(Column(r.newThetas[0], 5), points);
  EXPECT_EQ(Column(r.newThetas[1], 5), (std::vector<double>{0.05, 0.20, 0.50, 0.20, 0.05}));
  ASSERT_EQ(r.nThetasOld, 5);
  ASSERT_NE(r.oldThetas[0], nullptr);
  ASSERT_EQ(r.oldThetas[1], r.oldThetas[0] + 5);
  EXPECT_EQ(Column(r.oldThetas[0], 5), points);
  EXPECT_EQ(Column(r.oldThetas[1], 5), (std::vector<double>{0.04, 0.22, 0.48, 0.22, 0.04}));
}

struct StatusCase {
  const char* name;
  std::string contents;
  std::int16_t expected;
};

TEST(ReadIRTScaleData, StatusFollowsHeadersSectionsAndMatching) {
  const std::string f40 = "0.25" + std::string(36, '0');  // a 40-character field
  const std::vector<StatusCase> cases = {
      // 1: a stream ends before its first header line.
      {"empty file", "", kReadNoHeader},
      {"text only", "Linking input\n\nM01 1.2 -0.8 0.2\n", kReadNoHeader},
      {"dollar not in the first column", "title\n $Item_Parameters\n\t$Link_Item_Parameters\n",
       kReadNoHeader},
      // 2: a required section missing.
      {"item section only", kItems, kReadMissingSection},
      {"link section only", kLinks, kReadMissingSection},
      {"ability sections only", kThetas + kLinkThetas, kReadMissingSection},
      {"lower-case first header reads nothing", "$item_parameters\nM01 1 2 3\n" + kLinks,
       kReadMissingSection},
      {"kind 0 header before the link section", kItems + "$Remark\n" + kLinks, kReadMissingSection},
      {"kind 0 first header", "$Remark\n" + kItems + kLinks, kReadMissingSection},
      // 0: complete.
      {"free text before the first header", "title\n\n  $x\n\t$Item\n" + kItems + kLinks, kReadOk},
      {"sections in any order", kLinkThetas + kLinks + kThetas + kItems, kReadOk},
      {"trailing text on an item row", "$Item_Parameters\nM01 1.0 0.5 0.2 note\n" + kLinks,
       kReadOk},
      {"final row without line end", kItems + "$Link_Item_Parameters\nM01 1 2 3", kReadOk},
      {"kind 0 header ends the reading", kItems + kLinks + "$End\n\nM01 1 2\n" + kLinks, kReadOk},
      {"row of 498 characters",
       kItems + "$Link_Item_Parameters\n" + RowOfLength("M01 1.1 -0.55 0.19", 498), kReadOk},
      // -1: a section fails, or a link item has no namesake.
      {"link name missing", kItems + "$Link_Item_Parameters\nM03 1 2 3\n", kReadFailed},
      {"link name differs in case", kItems + "$Link_Item_Parameters\nm01 1 2 3\n", kReadFailed},
      {"item row with two numbers", "$Item_Parameters\nM01 1.0 0.5\n" + kLinks, kReadFailed},
      {"link row with two numbers", kItems + "$Link_Item_Parameters\nM01 1.0 0.5\n", kReadFailed},
      {"final row without line end, two numbers", kItems + "$Link_Item_Parameters\nM01 1 2",
       kReadFailed},
      {"blank line between two sections", kItems + "\n" + kLinks, kReadFailed},
      {"blank line after the last row", kItems + kLinks + "\n", kReadFailed},
      {"blank row inside a section", "$Item_Parameters\nM01 1 2 3\n\nM02 1 2 3\n" + kLinks,
       kReadFailed},
      {"blank and dollar inside a section", kItems + " " + kLinks, kReadFailed},
      {"header is the last line", kItems + kLinks + "$Theta_Distribution\n", kReadFailed},
      {"header is the last line, no line end", kItems + kLinks + "$Theta_Distribution",
       kReadFailed},
      {"two headers in a row", "$Item_Parameters\n" + kLinks, kReadFailed},
      {"failing section before a missing one", "$Link_Item_Parameters\nM01 1\n", kReadFailed},
      {"two columns then one number", kItems + kLinks + "$Theta_Distribution\n-1.0 0.5\n1.0\n",
       kReadFailed},
      {"blank first ability row", kItems + kLinks + "$Link_Theta_Distribution\n\n1.0\n",
       kReadFailed},
      {"first ability field of 40 characters is a point",
       kItems + kLinks + "$Theta_Distribution\n" + f40 + "\n1.0\n", kReadOk},
      {"ability section whose first row is blank after 100 blanks",
       kItems + kLinks + "$Theta_Distribution\n" + std::string(100, ' ') + "\n1.0\n", kReadFailed},
      {"row of 499 characters",
       kItems + "$Link_Item_Parameters\n" + RowOfLength("M01 1.1 -0.55 0.19", 499), kReadFailed},
      {"row of 1200 characters inside a section",
       "$Item_Parameters\n" + RowOfLength("M01 1 2 3", 1200) + "M02 1 2 3\n" + kLinks, kReadFailed},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScalingRead r;
    r.Read(c.contents);
    EXPECT_EQ(r.status, c.expected);
  }
}

TEST(ReadIRTScaleData, TreatsLongLinesOutsideRowsAsOneLine) {
  // The first three long lines have a '$' at their 500th character, where a second read of at
  // most 499 characters would begin, so reading such a line in pieces would show.
  const std::string pad = std::string(499 - 1 - 20, ' ');  // after "$Link_Item_Parameters"
  const std::vector<StatusCase> cases = {
      {"long line before the first header is ignored whole",
       std::string(499, 'x') + "$Remark\n" + kItems + kLinks, kReadOk},
      {"long first header line: the rest is a remark",
       "$Item_Parameters" + std::string(499 - 16, ' ') + "$Remark\n" + kItems.substr(17) + kLinks,
       kReadOk},
      {"long next header line: the rest is a remark",
       kItems + "$Link_Item_Parameters" + pad + "$Theta_Distribution\nM01 1.1 -0.55 0.19\n",
       kReadOk},
      // Only the first 499 characters classify: "Link_Item" is what of the keyword fits, and it
      // gives kind 2, where the whole keyword would give 0.
      {"long header line classified by its first 499 characters",
       "$" + std::string(489, ' ') + "Link_Item_Parameters_X\nM01 1.1 -0.55 0.19\n" + kItems,
       kReadOk},
  };
  ASSERT_EQ(pad.size() + 21, 499u);
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScalingRead r;
    r.Read(c.contents);
    ASSERT_EQ(r.status, c.expected);
    EXPECT_EQ(r.nNew, 2);
    ASSERT_EQ(r.nOld, 1);
    EXPECT_EQ(r.oldItemParam[0][0], 1.1);
    EXPECT_EQ(r.newCommonParam[0][0], 1.2);
  }
}

// The kind a header line gets, seen from the table its section lands in: a complete base input,
// then the header under test and one row that every kind can read (name "1" or point 1 with
// weight 1.5). A kind-0 header ends the reading, so the base tables stay as they are.
int KindOf(const std::string& header) {
  const std::string base =
      "$Item_Parameters\n1 0.5 0.5 0.5\n"
      "$Link_Item_Parameters\n1 0.5 0.5 0.5\n"
      "$Theta_Distribution\n-1.0 0.5\n"
      "$Link_Theta_Distribution\n-1.0 0.5\n";
  ScalingRead r;
  r.Read(base + header + "\n1 1.5 2.5 0.125\n");
  if (r.status != kReadOk) return -100 - r.status;
  std::vector<int> kinds;
  if (r.newItemParam[0][0] == 1.5) kinds.push_back(1);
  if (r.oldItemParam[0][0] == 1.5) kinds.push_back(2);
  if (r.newThetas[1] != nullptr && r.newThetas[1][0] == 1.5) kinds.push_back(3);
  if (r.oldThetas[1] != nullptr && r.oldThetas[1][0] == 1.5) kinds.push_back(4);
  if (kinds.size() > 1) return -99;
  return kinds.empty() ? 0 : kinds[0];
}

TEST(ReadIRTScaleData, HeaderKindIsTheFirstKeywordThatBeginsWithTheHeaderWord) {
  struct Case {
    std::string header;  // the line end follows
    int kind;
  };
  const std::vector<Case> cases = {
      {"$Item_Parameters", 1},
      {"$Link_Item_Parameters", 2},
      {"$Theta_Distribution", 3},
      {"$Link_Theta_Distribution", 4},
      // Prefix rule, in the order of kinds 1 to 4.
      {"$I", 1},
      {"$Item", 1},
      {"$L", 2},
      {"$Link", 2},
      {"$Link_", 2},
      {"$Link_I", 2},
      {"$T", 3},
      {"$Theta", 3},
      {"$Link_T", 4},
      // A word that goes on past a keyword, or matches none.
      {"$Items", 0},
      {"$Item_Parameters2", 0},
      {"$Link_Theta_Distributions", 0},
      {"$Theta_Distribution(new)", 0},
      {"$Item_Distribution", 0},
      {"$Parameters", 0},
      // Case counts.
      {"$item_parameters", 0},
      {"$ITEM_PARAMETERS", 0},
      {"$link", 0},
      {"$theta_Distribution", 0},
      // Blanks before the word, and a remark after it.
      {"$ \t Item_Parameters", 1},
      {"$\tLink", 2},
      {"$Theta_Distribution  (new form)", 3},
      {"$Link_Theta_Distribution\told form", 4},
      {"$Item_Parameters $Link_Item_Parameters", 1},
      // An empty word.
      {"$", 0},
      {"$  \t ", 0},
      // A carriage return becomes part of the word; a blank before it ends the word first.
      {"$Item_Parameters\r", 0},
      {"$T\r", 0},
      {"$Link_Item_Parameters \r", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KindOf(c.header), c.kind) << "header \"" << c.header << "\"";
    // The public classification is the reading's own.
    EXPECT_EQ(ClassifyHeaderLine((c.header + "\n").c_str()), c.kind) << "header " << c.header;
  }
}

TEST(ReadIRTScaleData, SectionKeywordNamesKindsOneToFour) {
  EXPECT_STREQ(SectionKeyword(kSectionNewItems), "Item_Parameters");
  EXPECT_STREQ(SectionKeyword(kSectionLinkItems), "Link_Item_Parameters");
  EXPECT_STREQ(SectionKeyword(kSectionNewThetas), "Theta_Distribution");
  EXPECT_STREQ(SectionKeyword(kSectionLinkThetas), "Link_Theta_Distribution");
  EXPECT_STREQ(SectionKeyword(kSectionNone), "");
  EXPECT_STREQ(SectionKeyword(5), "");
}

TEST(ReadIRTScaleData, KindZeroHeaderIgnoresEverythingAfterIt) {
  ScalingRead r;
  r.Read(kItems + kLinks + "$End of the input\n" +
         "$Link_Item_Parameters\nM09 1 2 3\n"  // a link item without namesake: not read
         "$Theta_Distribution\n-1.0 0.5\n");
  ASSERT_EQ(r.status, kReadOk);
  EXPECT_EQ(r.nOld, 1);
  EXPECT_EQ(r.oldItemParam[0][0], 1.1);
  EXPECT_EQ(r.newThetas[0], nullptr);
}

TEST(ReadIRTScaleData, CommonTableFollowsLinkOrderWithTheFirstNamesake) {
  ScalingRead r;
  r.Read(
      "$Item_Parameters\n"
      "A 1.5 -0.25 0.125\n"
      "B 2.5 0.5 0.25\n"
      "A 3.5 0.75 0.375\n"  // a second A: never used
      "C 0.5 1.25 0.0625\n"
      "$Link_Item_Parameters\n"
      "C 0.75 1.5 0.05\n"
      "A 1.75 -0.5 0.15\n"
      "C 0.7 1.4 0.06\n");  // a link item twice gets the same new row twice
  ASSERT_EQ(r.status, kReadOk);
  ASSERT_EQ(r.nNew, 4);
  ASSERT_EQ(r.nOld, 3);
  EXPECT_EQ(Names(r.newNames, 4), (std::vector<std::string>{"A", "B", "A", "C"}));
  ExpectItemTable(r.oldItemParam, 3, {0.75, 1.75, 0.7}, {1.5, -0.5, 1.4}, {0.05, 0.15, 0.06});
  ExpectItemTable(r.newCommonParam, 3, {0.5, 1.5, 0.5}, {1.25, -0.25, 1.25},
                  {0.0625, 0.125, 0.0625});
}

TEST(ReadIRTScaleData, NamesMatchExactlyOverEightCharacters) {
  ScalingRead r;
  r.Read(
      "$Item_Parameters\n"
      "M10 1.5 0.25 0.125\n"
      "M1 2.5 0.5 0.25\n"
      "m01 3.5 0.75 0.375\n"
      "M01 4.5 1.25 0.0625\n"
      "ITEM000012 1.0 0.5 0.2\n"
      "$Link_Item_Parameters\n"
      "M1 1 1 0\n"
      "M01 1 1 0\n"
      "ITEM0000 1 1 0\n"
      "ITEM00009 7 8 9\n"  // cut to ITEM0000, then a = 9, b = 7, c = 8
      "M10 1 1 0\n");
  ASSERT_EQ(r.status, kReadOk);
  ASSERT_EQ(r.nNew, 5);
  EXPECT_EQ(Names(r.newNames, 5),
            (std::vector<std::string>{"M10", "M1", "m01", "M01", "ITEM0000"}));
  // ITEM000012 is the name ITEM0000 with a = 12, b = 1.0, c = 0.5.
  ExpectItemTable(r.newItemParam, 5, {1.5, 2.5, 3.5, 4.5, 12.0}, {0.25, 0.5, 0.75, 1.25, 1.0},
                  {0.125, 0.25, 0.375, 0.0625, 0.5});
  ASSERT_EQ(r.nOld, 5);
  ExpectItemTable(r.oldItemParam, 5, {1, 1, 1, 9, 1}, {1, 1, 1, 7, 1}, {0, 0, 0, 8, 0});
  ExpectItemTable(r.newCommonParam, 5, {2.5, 4.5, 12.0, 12.0, 1.5}, {0.5, 1.25, 1.0, 1.0, 0.25},
                  {0.25, 0.0625, 0.5, 0.5, 0.125});
}

// Many rows with many namesakes, names of every length up to 8 that are prefixes of one another,
// differing in case only or in their last byte: the common table is the one a scan of the new
// form's names for each link row's first namesake gives.
std::string GeneratedName(unsigned key) {
  static const char kAlphabet[] = "ABab01";
  std::string name;
  for (unsigned length = 1 + key % 8; name.size() < length; key /= 6) name += kAlphabet[key % 6];
  return name;
}

TEST(ReadIRTScaleData, CommonTableIsTheFirstNamesakeScanOnLargeForms) {
  const int nNew = 5000, nOld = 3000;
  std::string input = "$Item_Parameters\n";
  for (int j = 0; j < nNew; ++j) {
    input += GeneratedName(static_cast<unsigned>(j * 7919 % 2003)) + " " + std::to_string(j + 1) +
             " " + std::to_string(j % 97) + " 0.2\n";
  }
  input += "$Link_Item_Parameters\n";
  for (int i = 0; i < nOld; ++i) {
    input += GeneratedName(static_cast<unsigned>((i * 104729 % nNew) * 7919 % 2003)) + " 1 0 0\n";
  }
  ScalingRead r;
  r.Read(input);
  ASSERT_EQ(r.status, kReadOk);
  ASSERT_EQ(r.nNew, nNew);
  ASSERT_EQ(r.nOld, nOld);
  const std::vector<std::string> newNames = Names(r.newNames, nNew);
  std::vector<double> a, b, c;
  for (int i = 0; i < nOld; ++i) {
    const std::string link =
        GeneratedName(static_cast<unsigned>((i * 104729 % nNew) * 7919 % 2003));
    int j = 0;
    while (newNames[j] != link) ++j;
    a.push_back(r.newItemParam[0][j]);
    b.push_back(r.newItemParam[1][j]);
    c.push_back(r.newItemParam[2][j]);
  }
  ExpectItemTable(r.newCommonParam, nOld, a, b, c);
  // The namesakes are many: later rows of the same name differ, so a later one would show.
  EXPECT_LT(std::set<std::string>(newNames.begin(), newNames.end()).size(), 2003u);
}

TEST(ReadIRTScaleData, LinkRowWithoutNamesakeAmongManyFails) {
  std::string input = "$Item_Parameters\n";
  for (int j = 0; j < 3000; ++j) input += GeneratedName(static_cast<unsigned>(j)) + " 1 0 0\n";
  // Names a prefix, an extension or a case change away from names of the new form.
  for (const char* missing : {"AAAAAAA", "b0b0b0b0", "zz"}) {
    ScalingRead r;
    r.Read(input + "$Link_Item_Parameters\nA 1 0 0\n" + missing + " 1 0 0\n");
    EXPECT_EQ(r.status, kReadFailed) << missing;
  }
}

TEST(ReadIRTScaleData, RepeatedSectionReplacesTheEarlierOne) {
  ScalingRead r;
  r.Read("$Theta_Distribution\n-1.0 0.5\n1.0 0.5\n" +    // replaced by the one-column section
         std::string("$Item_Parameters\nM09 9 9 9\n") +  // replaced; M09 is no link item
         "$Link_Item_Parameters\nM77 1 2 3\n" +          // replaced; M77 has no namesake
         kItems + kLinks + "$Theta_Distribution\n0.25\n0.5\n0.75\n");
  ASSERT_EQ(r.status, kReadOk);
  ASSERT_EQ(r.nNew, 2);
  EXPECT_EQ(Names(r.newNames, 2), (std::vector<std::string>{"M01", "M02"}));
  ExpectItemTable(r.newItemParam, 2, {1.2, 0.95}, {-0.8, 0.1}, {0.2, 0.18});
  ASSERT_EQ(r.nOld, 1);
  ExpectItemTable(r.oldItemParam, 1, {1.1}, {-0.55}, {0.19});
  ExpectItemTable(r.newCommonParam, 1, {1.2}, {-0.8}, {0.2});
  ASSERT_EQ(r.nThetasNew, 3);
  EXPECT_EQ(Column(r.newThetas[0], 3), (std::vector<double>{0.25, 0.5, 0.75}));
  EXPECT_EQ(r.newThetas[1], nullptr);
}

TEST(ReadIRTScaleData, FailingRepeatedSectionLeavesTheEarlierTablesWithTheCaller) {
  ScalingRead r;
  r.Read(kItems + kLinks + kThetas + "$Item_Parameters\nM01 1 2\n");
  EXPECT_EQ(r.status, kReadFailed);
  // The destructor releases the earlier tables: under the sanitizer build this shows both a
  // table released twice and one left behind.
}

TEST(ReadIRTScaleData, AbsentAbilitySectionsLeaveNullPoints) {
  ScalingRead r;
  double stale[4] = {};
  r.newThetas[0] = &stale[0];
  r.newThetas[1] = &stale[1];
  r.oldThetas[0] = &stale[2];
  r.oldThetas[1] = &stale[3];
  r.Read(kItems + kLinks);
  ASSERT_EQ(r.status, kReadOk);
  EXPECT_EQ(r.newThetas[0], nullptr);
  EXPECT_EQ(r.oldThetas[0], nullptr);
  if (r.newThetas[0] == &stale[0]) r.newThetas[0] = nullptr;
  if (r.oldThetas[0] == &stale[2]) r.oldThetas[0] = nullptr;
  ExpectItemTable(r.newCommonParam, 1, {1.2}, {-0.8}, {0.2});
}

TEST(ReadIRTScaleData, StaleItemTablesDoNotCountAsSections) {
  ScalingRead r;
  double stale[3] = {};
  r.newItemParam[0] = &stale[0];
  r.newItemParam[1] = &stale[1];
  r.newItemParam[2] = &stale[2];
  r.Read(kLinks);
  EXPECT_EQ(r.status, kReadMissingSection);
  EXPECT_EQ(r.newItemParam[0], nullptr);
  if (r.newItemParam[0] == &stale[0]) r.newItemParam[0] = nullptr;
}

TEST(ReadIRTScaleData, GathersSectionsAcrossStreams) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    std::int16_t expected;
  };
  const std::vector<Case> cases = {
      {"one section per stream", {"first part\n" + kItems, "second part\n" + kLinks}, kReadOk},
      {"second stream without header", {kItems + kLinks, "just text\n"}, kReadNoHeader},
      {"second stream empty", {kItems + kLinks, ""}, kReadNoHeader},
      {"first stream without header", {"just text\n", kItems + kLinks}, kReadNoHeader},
      {"kind 0 first header in one stream", {"$Remark\n" + kLinks, kItems + kLinks}, kReadOk},
      {"kind 0 header ends only its own stream",
       {kItems + "$End\n$Link_Item_Parameters\nM09 1 2 3\n", kLinks},
       kReadOk},
      {"a required section in neither stream", {kItems, kThetas}, kReadMissingSection},
      {"failing section in the second stream",
       {kItems + kLinks, "$Theta_Distribution\n\n"},
       kReadFailed},
      {"no streams", {}, kReadMissingSection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScalingRead r;
    r.ReadParts(c.parts);
    ASSERT_EQ(r.status, c.expected);
    if (r.status == kReadOk) {
      EXPECT_EQ(r.nOld, 1);
      EXPECT_EQ(r.oldItemParam[0][0], 1.1);
      EXPECT_EQ(r.newCommonParam[0][0], 1.2);
    }
  }
}

TEST(ReadIRTScaleData, LaterStreamReplacesASectionOfAnEarlierOne) {
  ScalingRead r;
  r.ReadParts({kItems + kLinks + kThetas, "$Theta_Distribution\n2.5\n" + kLinkThetas});
  ASSERT_EQ(r.status, kReadOk);
  ASSERT_EQ(r.nThetasNew, 1);
  EXPECT_EQ(r.newThetas[0][0], 2.5);
  EXPECT_EQ(r.newThetas[1], nullptr);
  ASSERT_EQ(r.nThetasOld, 1);
  EXPECT_EQ(r.oldThetas[0][0], 0.0);
}

TEST(ReadIRTScaleData, RowsAtTheStartOfAStreamBelongToNoSection) {
  ScalingRead r;
  // A stream begins with lines before its first header: a section does not go on into it.
  r.ReadParts({"$Item_Parameters\nM01 1.2 -0.8 0.2\n", "M02 0.95 0.1 0.18\n" + kLinks});
  ASSERT_EQ(r.status, kReadOk);
  EXPECT_EQ(r.nNew, 1);
}

TEST(ReadIRTScaleData, SectionFailsWhenTheStreamPositionCannotBeSaved) {
  std::FILE* pipeStream = qztest::PipeOf(kItems + kLinks);
  ASSERT_NE(pipeStream, nullptr);
  ScalingRead r;
  r.ReadStreams({pipeStream});
  std::fclose(pipeStream);
  EXPECT_EQ(r.status, kReadFailed);

  // In the second stream, after the first stream's sections were read.
  std::FILE* first = qztest::StreamOf(kItems);
  std::FILE* second = qztest::PipeOf(kLinks);
  ASSERT_NE(second, nullptr);
  ScalingRead r2;
  r2.ReadStreams({first, second});
  std::fclose(first);
  std::fclose(second);
  EXPECT_EQ(r2.status, kReadFailed);
}

// Reads `contents` with the overload that hands back the link items' names.
struct NamedRead {
  std::int16_t status = 99;
  std::int32_t nNew = -7, nOld = -7, nThetasNew = -7, nThetasOld = -7;
  ItemName* newNames = nullptr;
  ItemName* linkNames = nullptr;
  ItemParamTable newItemParam = {}, oldItemParam = {}, newCommonParam = {};
  ThetaDistribution newThetas = {}, oldThetas = {};

  explicit NamedRead(const std::string& contents) {
    std::FILE* stream = qztest::StreamOf(contents);
    status = ReadScalingData(1, &stream, nNew, nOld, nThetasNew, nThetasOld, newNames, linkNames,
                             newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas);
    std::fclose(stream);
  }
  NamedRead(const NamedRead&) = delete;
  NamedRead& operator=(const NamedRead&) = delete;
  ~NamedRead() { Release(); }

 protected:
  NamedRead() = default;

 public:
  void Release() {
    ReleaseScalingData(newNames, newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas,
                       &linkNames);
  }
};

TEST(ReadIRTScaleData, HandsBackTheLinkItemsNamesInRowOrder) {
  NamedRead r(kItems +
              "$Link_Item_Parameters\nM02 1.0 0.1 0.2\nLONGNAME99 1.0 0.1 0.2\n"
              "M01 1.1 -0.55 0.19\n");
  // LONGNAME9 has no namesake: the names are handed back on failure too.
  EXPECT_EQ(r.status, kReadFailed);
  ASSERT_NE(r.linkNames, nullptr);
  EXPECT_EQ(Names(r.linkNames, 3), (std::vector<std::string>{"M02", "LONGNAME", "M01"}));

  NamedRead ok(kLinks + kItems);
  ASSERT_EQ(ok.status, kReadOk);
  ASSERT_NE(ok.linkNames, nullptr);
  EXPECT_EQ(Names(ok.linkNames, 1), std::vector<std::string>{"M01"});
  EXPECT_EQ(ok.newCommonParam[0][0], 1.2);

  NamedRead none(kItems);
  EXPECT_EQ(none.status, kReadMissingSection);
  EXPECT_EQ(none.linkNames, nullptr);
}

TEST(ReadIRTScaleData, ReleaseLeavesEveryTableNull) {
  // Every kind of table present; the leak checker of the sanitizer build sees a missed block.
  NamedRead r(kItems + kLinks + kThetas + kLinkThetas);
  ASSERT_EQ(r.status, kReadOk);
  r.Release();
  EXPECT_EQ(r.newNames, nullptr);
  EXPECT_EQ(r.linkNames, nullptr);
  for (int column = 0; column < 3; column++) {
    EXPECT_EQ(r.newItemParam[column], nullptr);
    EXPECT_EQ(r.oldItemParam[column], nullptr);
    EXPECT_EQ(r.newCommonParam[column], nullptr);
  }
  EXPECT_EQ(r.newThetas[0], nullptr);
  EXPECT_EQ(r.newThetas[1], nullptr);
  EXPECT_EQ(r.oldThetas[0], nullptr);
}

// Reads `contents` with `options`, telling where the reading stopped.
struct StoppedRead : NamedRead {
  ReadStop stop;
  StoppedRead(const std::string& contents, const ReadOptions& options) {
    std::FILE* stream = qztest::StreamOf(contents);
    status = ReadScalingData(1, &stream, nNew, nOld, nThetasNew, nThetasOld, newNames, linkNames,
                             newItemParam, oldItemParam, newCommonParam, newThetas, oldThetas,
                             options, &stop);
    std::fclose(stream);
  }
};

TEST(ReadIRTScaleData, TellsWhereAndWhyTheReadingStopped) {
  const struct {
    const char* name;
    std::string contents;
    std::int16_t status;
    std::int16_t section;
    std::int32_t headerLine;
    std::int32_t rowLine;
    std::int32_t unpairedLinkRow;
  } cases[] = {
      {"read", "remark\n" + kItems + kLinks, kReadOk, kSectionNone, 0, 0, -1},
      {"no header", "remark\n", kReadNoHeader, kSectionNone, 0, 0, -1},
      // lines: remark 1, header 2, rows 3-4, header 5, bad row 6
      {"short item row", "remark\n" + kItems + "$Link_Item_Parameters\nM01 1.1 -0.55\n",
       kReadFailed, kSectionLinkItems, 5, 6, -1},
      {"section without rows", kItems + "$Link_Item_Parameters\n$Theta_Distribution\n0\n",
       kReadFailed, kSectionLinkItems, 4, 0, -1},
      {"bad theta row", kItems + kLinks + "$Theta_Distribution\n-1 0.5\n1\n", kReadFailed,
       kSectionNewThetas, 6, 8, -1},
      {"theta columns not countable", kItems + kLinks + "$Link_Theta_Distribution\n   \n",
       kReadFailed, kSectionLinkThetas, 6, 7, -1},
      {"missing at the end", kItems + kThetas, kReadMissingSection, kSectionNone, 0, 0, -1},
      {"missing before a header of no kind", kItems + "$Notes\n" + kLinks, kReadMissingSection,
       kSectionNone, 4, 0, -1},
      {"no namesake", kItems + "$Link_Item_Parameters\nM02 1 0 0.2\nM09 1 0 0.2\n", kReadFailed,
       kSectionNone, 0, 0, 1},
  };
  for (const auto& given : cases) {
    SCOPED_TRACE(given.name);
    const StoppedRead r(given.contents, ReadOptions{});
    EXPECT_EQ(r.status, given.status);
    if (given.status == kReadOk) continue;
    EXPECT_EQ(r.stop.section, given.section);
    EXPECT_EQ(r.stop.headerLine, given.headerLine);
    EXPECT_EQ(r.stop.rowLine, given.rowLine);
    EXPECT_EQ(r.stop.unpairedLinkRow, given.unpairedLinkRow);
  }
}

TEST(ReadIRTScaleData, AFormReadOnItsOwnNeedsNoLinkSectionAndPairsNone) {
  const ReadOptions alone{false};
  const StoppedRead items(kThetas + kItems, alone);
  ASSERT_EQ(items.status, kReadOk);
  EXPECT_EQ(items.nNew, 2);
  EXPECT_EQ(items.newItemParam[1][1], 0.1);
  EXPECT_EQ(items.newCommonParam[0], nullptr);

  // A link section without namesakes is read and set aside.
  const StoppedRead unpaired(kItems + "$Link_Item_Parameters\nM09 1 0 0.2\n", alone);
  EXPECT_EQ(unpaired.status, kReadOk);

  const StoppedRead none(kLinks + kThetas, alone);
  EXPECT_EQ(none.status, kReadMissingSection);
}

}  // namespace

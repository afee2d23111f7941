// Tests of the reader of ICL's write_item_param files: the invented example with and without the
// -item_model column, a file written from a known item list read back, the three-value lines that
// only a model map can read, the map against the model words, every refusal with its line and
// item, blank lines, CRLF line ends and the cap on errors.
#include "link/input/formats/IclPar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgramFiles.h"
#include "link/input/CsvRecords.h"

namespace {

using qz::InputProblem;
using qz::Item;
using qz::ItemModel;
using qz::ModelMap;
using qz::ModelOrigin;
using qz::SourceForm;
using qztest::AllProblems;

// The reader quotes this name with a line number, so the refusals below look for "models.csv:2".
constexpr char kMapFile[] = "models.csv";

// A model map of `rows` under the header item,model (line 1), so the first row is on line 2.
ModelMap MapOf(const std::string& rows) {
  ModelMap map = qz::ReadModelMapText("item,model\n" + rows, kMapFile);
  // A failure here means the test's own rows are wrong, and printing them keeps that apart from a
  // fault in reading the ICL text.
  EXPECT_TRUE(map.ok) << rows;
  return map;
}

// Warnings share the list with errors, so its size would not do: a blank line before a bad item
// leaves a warning beside the one error.
std::size_t ErrorCount(const SourceForm& form) {
  std::size_t count = 0;
  for (const InputProblem& problem : form.problems) {
    count += problem.severity == InputProblem::Severity::error ? 1 : 0;
  }
  return count;
}

// The first error of `form`; fails the test when there is none.
InputProblem FirstError(const SourceForm& form) {
  for (const InputProblem& problem : form.problems) {
    if (problem.severity == InputProblem::Severity::error) return problem;
  }
  // Marks the test as failed but still returns an empty problem, so the caller can go on without
  // reading past the list.
  ADD_FAILURE() << "no error in " << form.file;
  return InputProblem();
}

// A dichotomous item has its numbers in a, b and c and no steps; a polytomous one has b = c = 0
// and its values in `steps`. The name is a borrowed pointer, so its text must outlive the struct.
// Lines count from 1.
struct Expected {
  const char* name;
  ItemModel model;
  double a, b, c;
  std::vector<double> steps;
  ModelOrigin origin;
  std::int32_t line;
};

// Checks every item of `form` against `expected`, each number within `tolerance`.
void ExpectItems(const SourceForm& form, const std::vector<Expected>& expected, double tolerance) {
  // These assertions guard the indexing below: items, lines and origins run in parallel, one entry
  // per item. A failed one leaves only this helper, and the calling test carries on.
  ASSERT_TRUE(form.ok) << AllProblems(form);
  ASSERT_EQ(form.items.size(), expected.size());
  ASSERT_EQ(form.lines.size(), expected.size());
  ASSERT_EQ(form.origins.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Item& item = form.items[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(item.name, want.name);
    EXPECT_EQ(item.model, want.model);
    EXPECT_NEAR(item.a, want.a, tolerance);
    EXPECT_NEAR(item.b, want.b, tolerance);
    EXPECT_NEAR(item.c, want.c, tolerance);
    // The lengths must agree before the loop indexes both lists.
    ASSERT_EQ(item.steps.size(), want.steps.size());
    for (std::size_t k = 0; k < want.steps.size(); ++k) {
      EXPECT_NEAR(item.steps[k], want.steps[k], tolerance) << "b_" << k + 1;
    }
    EXPECT_EQ(form.origins[i], want.origin);
    EXPECT_EQ(form.lines[i], want.line);
  }
}

// The document's invented example as ICL writes it without -item_model: items 1, 2 and 4 have
// three values, item 3 four (a and three steps).
constexpr char kExample[] =
    "1\t0.950000\t-0.300000\t0.180000\n"
    "2\t1.300000\t0.550000\t0.000000\n"
    "3\t0.900000\t-1.000000\t0.200000\t1.100000\n"
    "4\t1.000000\t-0.500000\t0.700000\n";

// The same with -item_model, blanks between the fields as the document shows them.
constexpr char kExampleWithModels[] =
    "1  3PL   0.950000   -0.300000   0.180000\n"
    "2  2PL   1.300000   0.550000    0.000000\n"
    "3  GPCM  0.900000   -1.000000   0.200000   1.100000\n"
    "4  PCM   1.000000   -0.500000   0.700000\n";

// For numbers near 1 this allows only a few units in the last binary place, so a reader that lost
// a printed digit would fail.
constexpr double kExact = 1e-15;

// Items 1 and 2 get their models from the same place in every use. Items 3 and 4 are set apart
// because four values can be read without help and three cannot.
std::vector<Expected> ExampleItems(ModelOrigin dichotomous, ModelOrigin item3, ModelOrigin item4) {
  return {{"1", ItemModel::threePL, 0.95, -0.3, 0.18, {}, dichotomous, 1},
          {"2", ItemModel::twoPL, 1.3, 0.55, 0.0, {}, dichotomous, 2},
          {"3", ItemModel::gpcm, 0.9, 0.0, 0.0, {-1.0, 0.2, 1.1}, item3, 3},
          {"4", ItemModel::pcm, 1.0, 0.0, 0.0, {-0.5, 0.7}, item4, 4}};
}

// Three values may be a, b, c or a and two steps, and the file does not say which. The map settles
// items 1, 2 and 4. Item 3 is not in it and is read as a GPCM from its four values.
TEST(IclPar, DocumentExampleReadsWithAModelMapForItsThreeValueLines) {
  const ModelMap map = MapOf("1,3PL\n2,2PL\n4,PCM\n");
  const SourceForm form = qz::ReadIclParText(kExample, "form.par", &map);
  ExpectItems(form, ExampleItems(ModelOrigin::map, ModelOrigin::inferred, ModelOrigin::map),
              kExact);
  // An item the map leaves out gives no warning when its count of values is enough.
  EXPECT_TRUE(form.problems.empty()) << AllProblems(form);
  EXPECT_EQ(form.file, "form.par");
}

TEST(IclPar, ThreeValueLinesWithoutAMapAreErrorsNamingEachItem) {
  const SourceForm form = qz::ReadIclParText(kExample, "form.par", nullptr);
  EXPECT_FALSE(form.ok);
  // One error refuses the whole form: item 3 was readable, but the lists come back empty so that
  // no caller can use part of a file.
  EXPECT_TRUE(form.items.empty());
  EXPECT_TRUE(form.lines.empty());
  EXPECT_TRUE(form.origins.empty());
  // Items 1, 2 and 4; item 3 (four values) reads as GPCM.
  const std::vector<std::int32_t> lines = {1, 2, 4};
  // All three items are reported in one reading, so the user can write the whole map at once.
  ASSERT_EQ(form.problems.size(), lines.size()) << AllProblems(form);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const InputProblem& problem = form.problems[i];
    SCOPED_TRACE(problem.message);
    EXPECT_EQ(problem.severity, InputProblem::Severity::error);
    EXPECT_EQ(problem.line, lines[i]);
    // Searching backwards from position 0 can match only at the start, so this tests how the
    // message opens. The line number serves as the name because the example's items are named 1 to
    // 4 in order.
    EXPECT_EQ(problem.message.rfind("item '" + std::to_string(lines[i]) + "': three values", 0),
              0u);
    // The message has to offer both ways out: a model map, or writing the file again with the
    // model column.
    EXPECT_NE(problem.message.find("model map (item,model)"), std::string::npos);
    EXPECT_NE(problem.message.find("-item_model"), std::string::npos);
  }
}

// With a model word on each line the count of values no longer matters, so item 4's three values
// read as a and two steps. The fields are parted by runs of blanks here and by tabs elsewhere;
// both are accepted.
TEST(IclPar, DocumentExampleWithModelWordsNeedsNoMap) {
  ExpectItems(qz::ReadIclParText(kExampleWithModels, "form.par", nullptr),
              ExampleItems(ModelOrigin::file, ModelOrigin::file, ModelOrigin::file), kExact);
  // A map that agrees changes nothing: the file still names the models.
  const ModelMap map = MapOf("1,3PL\n4,PCM\n");
  const SourceForm form = qz::ReadIclParText(kExampleWithModels, "form.par", &map);
  ExpectItems(form, ExampleItems(ModelOrigin::file, ModelOrigin::file, ModelOrigin::file), kExact);
  EXPECT_TRUE(form.problems.empty()) << AllProblems(form);
}

TEST(IclPar, CrlfLineEndsAndTrailingBlankLinesReadLikeLf) {
  // The tail adds a line of only a blank and a tab. No item follows it, so it must not even raise
  // a warning.
  const std::string crlf = qztest::WithCrLf(kExampleWithModels) + "\r\n \t\r\n";
  const SourceForm form = qz::ReadIclParText(crlf, "form.par", nullptr);
  ExpectItems(form, ExampleItems(ModelOrigin::file, ModelOrigin::file, ModelOrigin::file), kExact);
  EXPECT_TRUE(form.problems.empty()) << AllProblems(form);
}

// The items go through the writer and back through the reader, once with the model column and once
// without it, and must return within the rounding of the printed digits.
TEST(IclPar, FileWrittenFromKnownItemsReadsBackWithinThePrintedPrecision) {
  // The values carry a seventh decimal so that printing really rounds them: -0.5000006 becomes
  // -0.500001, and -0.5555555 lies at the full half unit. The list also has a name with leading
  // zeros and polytomous items of one to four steps.
  const std::vector<Item> known = {
      {"0001", 1.2345678, -0.4567891, 0.1987654, ItemModel::threePL},
      {"Q2", 0.7654321, 1.3333333, 0.0, ItemModel::twoPL},
      {"r3", 1.0, -0.2718282, 0.0, ItemModel::onePL},
      {"Q4", 1.1111119, 0.0, 0.0, ItemModel::gpcm, {-1.2345674, 0.1234565, 0.9876543}},
      {"Q5", 1.0, 0.0, 0.0, ItemModel::pcm, {-0.5555555, 0.4444444}},
      {"Q6", 0.6180339, 0.0, 0.0, ItemModel::gpcm, {0.3141592}},
      {"Q7", 0.8000004, 0.0, 0.0, ItemModel::gpcm, {-1.5, -0.5000006, 0.5, 1.4999996}},
      {"Q8", 1.0, 0.0, 0.0, ItemModel::pcm, {-0.3, 0.1, 0.9}},
  };
  // %.6f rounds to within half a unit of the sixth decimal.
  constexpr double kPrinted = 0.5e-6 + 1e-12;
  // Each entry borrows its name from `known`, which therefore has to outlive the list. The file
  // has no header and one line per item, so item i is on line i + 1.
  const auto expected = [&](const std::vector<ModelOrigin>& origins) {
    std::vector<Expected> list;
    for (std::size_t i = 0; i < known.size(); ++i) {
      const Item& item = known[i];
      list.push_back({item.name.c_str(), item.model, item.a, item.b, item.c, item.steps, origins[i],
                      static_cast<std::int32_t>(i + 1)});
    }
    return list;
  };
  {
    SCOPED_TRACE("with -item_model");
    const std::string text = qztest::IclFile(known, true);
    ExpectItems(qz::ReadIclParText(text, "written.par", nullptr),
                expected(std::vector<ModelOrigin>(known.size(), ModelOrigin::file)), kPrinted);
  }
  {
    SCOPED_TRACE("without the model word");
    // The map names the three-value lines (0001, Q2, r3, Q5) and the PCM of four values (Q8);
    // Q4, Q6 and Q7 are GPCM by their counts.
    const ModelMap map = MapOf("0001,3PL\nQ2,2PL\nr3,1PL\nQ5,PCM\nQ8,PCM\n");
    // A count of four reads as a GPCM, so without its row in the map Q8 would come back with the
    // wrong model. Q6 has only two values, a and one step, and Q7 has five; neither can be a
    // dichotomous line of three.
    const ModelOrigin m = ModelOrigin::map;
    const ModelOrigin g = ModelOrigin::inferred;
    ExpectItems(qz::ReadIclParText(qztest::IclFile(known, false), "written.par", &map),
                expected({m, m, m, g, m, g, g, m}), kPrinted);
  }
}

TEST(IclPar, ModelMapReadsAThreeValueLineEitherWay) {
  struct Case {
    const char* line;
    const char* map;
    Expected item;
  };
  // The 2PL and 1PL rows end in 0 because those models allow no other c. The map's words may be in
  // lower case, and a PCM or 1PL keeps the slope of the file, 1.1 or 0.588235, without its being
  // set to 1.
  const Case cases[] = {
      {"Q7\t1.100000\t-0.400000\t0.600000\n",
       "Q7,3PL\n",
       {"Q7", ItemModel::threePL, 1.1, -0.4, 0.6, {}, ModelOrigin::map, 1}},
      {"Q7\t1.100000\t-0.400000\t0.600000\n",
       "Q7,gpcm\n",
       {"Q7", ItemModel::gpcm, 1.1, 0.0, 0.0, {-0.4, 0.6}, ModelOrigin::map, 1}},
      {"Q7\t1.100000\t-0.400000\t0.600000\n",
       "Q7,PCM\n",
       {"Q7", ItemModel::pcm, 1.1, 0.0, 0.0, {-0.4, 0.6}, ModelOrigin::map, 1}},
      {"Q7\t1.100000\t-0.400000\t0.000000\n",
       "Q7,2PL\n",
       {"Q7", ItemModel::twoPL, 1.1, -0.4, 0.0, {}, ModelOrigin::map, 1}},
      {"Q7\t0.588235\t-0.400000\t0.000000\n",
       "Q7,1PL\n",
       {"Q7", ItemModel::onePL, 0.588235, -0.4, 0.0, {}, ModelOrigin::map, 1}},
      // A map naming a polytomous model for a line of four values.
      {"Q7\t1.1\t-0.4\t0.6\t1.2\n",
       "Q7,PCM\n",
       {"Q7", ItemModel::pcm, 1.1, 0.0, 0.0, {-0.4, 0.6, 1.2}, ModelOrigin::map, 1}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.line) + test.map);
    const ModelMap map = MapOf(test.map);
    ExpectItems(qz::ReadIclParText(test.line, "form.par", &map), {test.item}, kExact);
  }
}

// The reader reports what the file says. Whether a 1PL or PCM slope of another size fits the run's
// D is not decided here, so 1.7 and 0.75 come through unchanged.
TEST(IclPar, ModelWordsInAnyCaseAndFixedSlopesAsWritten) {
  struct Case {
    const char* line;
    Expected item;
  };
  const Case cases[] = {
      {"A\t3pl\t1.2\t0.3\t0.25\n",
       {"A", ItemModel::threePL, 1.2, 0.3, 0.25, {}, ModelOrigin::file, 1}},
      {"A\t2Pl\t1.2\t0.3\t0\n", {"A", ItemModel::twoPL, 1.2, 0.3, 0.0, {}, ModelOrigin::file, 1}},
      // 1PL and PCM keep the a ICL printed, one other than 1 too.
      {"A\t1pl\t1.700000\t0.3\t0\n",
       {"A", ItemModel::onePL, 1.7, 0.3, 0.0, {}, ModelOrigin::file, 1}},
      {"A\tGpcm\t0.8\t-0.2\n", {"A", ItemModel::gpcm, 0.8, 0.0, 0.0, {-0.2}, ModelOrigin::file, 1}},
      {"A\tpCm\t0.75\t-0.2\t0.4\t0.9\n",
       {"A", ItemModel::pcm, 0.75, 0.0, 0.0, {-0.2, 0.4, 0.9}, ModelOrigin::file, 1}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.line);
    ExpectItems(qz::ReadIclParText(test.line, "form.par", nullptr), {test.item}, kExact);
  }
}

// Each text has one fault and must give exactly one error, so a bad field does not set off further
// complaints about the same line.
TEST(IclPar, EveryRefusalIsAnErrorWithItsLineAndItem) {
  struct Case {
    const char* text;
    const char* map;  // rows of a model map; null: no map
    std::int32_t line;
    const char* item;  // the name the message opens with; "" for none
    const char* phrase;
  };
  // The first item line decides whether the file has the model column, and a later line that
  // differs is the one reported. Counts leave out the name and the model word: "8 PCM" has 0
  // values. Field numbers do include them, so in "3 0.9 -1.0 abc 1.1" the bad one is field 4.
  const Case cases[] = {
      // mixed lines
      {"1\t3PL\t0.95\t-0.3\t0.18\n2\t1.3\t0.55\t0.0\n", "2,2PL\n", 2, "2",
       "the line has no model word but line 1 has one"},
      {"1\t0.9\t-1\t0.2\t1.1\n2\t2PL\t1.3\t0.55\t0\n", nullptr, 2, "2",
       "the line has the model word '2PL' but line 1 has none"},
      // fields that do not parse
      {"3\t0.9\t-1.0\tabc\t1.1\n", nullptr, 1, "3", "field 4: 'abc' is not a number"},
      {"3\t0.9\tNA\t0.2\t1.1\n", nullptr, 1, "3", "field 3: 'NA' is not a number"},
      {"3\t0.9\t-1.0\tnan\t1.1\n", nullptr, 1, "3", "field 4: 'nan' is not a finite number"},
      {"3\tGPMC\t0.9\t-1\t0.2\n", nullptr, 1, "3",
       "field 2: 'GPMC' is neither a model word (3PL, 2PL, 1PL, GPCM or PCM) nor a number"},
      {"3\t********\t-1\t0.2\n", nullptr, 1, "3", "field 2: '********' is neither"},
      {"\x01X\t1\t0\t0.2\n", nullptr, 1, "", "the first field '?X' is not an item name"},
      // models ICL does not write
      {"6\tGRM\t1.2\t-1\t0\t1\n", nullptr, 1, "6", "field 2: ICL writes no GRM items"},
      {"6\t1.2\t-1\t0\t1\n", "6,GRM\n", 1, "6",
       "the model map names GRM (models.csv:2), which ICL does not write"},
      // counts
      {"7\t1.0\n", nullptr, 1, "7", "the line has 1 value: an item has two at least"},
      {"7\n", nullptr, 1, "7", "the line has 0 values: an item has two at least"},
      {"8\t3PL\t1\t0\t0.2\t0.1\n", nullptr, 1, "8",
       "a 3PL line has three values (a, b, c); this one has 4 values"},
      {"8\t2pl\t1\t0\n", nullptr, 1, "8", "a 2PL line has three values (a, b, c); this one has 2"},
      {"8\tGPCM\t1.0\n", nullptr, 1, "8",
       "a GPCM line has a and one step at least; this one has 1"},
      {"8\tPCM\n", nullptr, 1, "8", "a PCM line has a and one step at least; this one has 0"},
      // c of 2PL and 1PL
      {"9\t2PL\t1.3\t0.55\t0.180000\n", nullptr, 1, "9",
       "a 2PL item has c = 0, the line has c = 0.180000: name it 3PL"},
      {"9\t1PL\t1\t0.55\t-0.01\n", nullptr, 1, "9", "a 1PL item has c = 0, the line has c = -0.01"},
      {"9\t1.3\t0.55\t0.18\n", "9,2PL\n", 1, "9",
       "c = 0.18 (the model map names 2PL, models.csv:2): name it 3PL"},
      // the map against the line
      {"3\t0.9\t-1\t0.2\t1.1\n", "3,3PL\n", 1, "3",
       "the model map names 3PL (models.csv:2), but the line has 4 values"},
      {"3\t0.9\t-1\n", "3,1PL\n", 1, "3",
       "the model map names 1PL (models.csv:2), but the line has 2 values"},
      {"5\t2PL\t1.3\t0.55\t0.0\n", "5,GPCM\n", 1, "5",
       "the file's 2PL disagrees with the model map's GPCM (models.csv:2)"},
      {"5\tPCM\t1.0\t0.55\t0.7\n", "4,2PL\n5,GPCM\n", 1, "5",
       "the file's PCM disagrees with the model map's GPCM (models.csv:3)"},
      {"1\t0.95\t-0.3\t0.18\n", "2,2PL\n", 1, "1",
       "the model map models.csv does not name the item"},
      // an error after a blank line keeps its own line number
      {"1\t2PL\t1\t0\t0\n\n3\t2PL\t1\tx\t0\n", nullptr, 3, "3", "field 4: 'x' is not a number"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    // Having no map is not the same as having one that lacks the item: without a map a three-value
    // line asks for one, while a map that omits the item is named in the refusal. The null pointer
    // keeps the two apart.
    const ModelMap map = test.map == nullptr ? ModelMap() : MapOf(test.map);
    const SourceForm form =
        qz::ReadIclParText(test.text, "form.par", test.map == nullptr ? nullptr : &map);
    EXPECT_FALSE(form.ok);
    EXPECT_TRUE(form.items.empty());
    EXPECT_TRUE(form.lines.empty());
    EXPECT_TRUE(form.origins.empty());
    EXPECT_EQ(ErrorCount(form), 1u) << AllProblems(form);
    const InputProblem error = FirstError(form);
    EXPECT_EQ(error.line, test.line);
    // A line whose first field is not a usable name cannot be introduced by it. The expected
    // opening is then empty, which matches every message, and the phrase alone does the checking.
    const std::string opening = *test.item == '\0' ? "" : "item '" + std::string(test.item) + "': ";
    EXPECT_EQ(error.message.rfind(opening, 0), 0u) << error.message;
    EXPECT_NE(error.message.find(test.phrase), std::string::npos) << error.message;
  }
}

TEST(IclPar, BlankLineBetweenItemsIsSkippedWithAWarningOnItsLine) {
  const std::string text =
      "1\t2PL\t1.300000\t0.550000\t0.000000\n"
      " \t \n"
      "2\tGPCM\t0.900000\t-1.000000\t0.200000\n"
      "\n\n";
  const SourceForm form = qz::ReadIclParText(text, "form.par", nullptr);
  ExpectItems(form,
              {{"1", ItemModel::twoPL, 1.3, 0.55, 0.0, {}, ModelOrigin::file, 1},
               {"2", ItemModel::gpcm, 0.9, 0.0, 0.0, {-1.0, 0.2}, ModelOrigin::file, 3}},
              kExact);
  ASSERT_EQ(form.problems.size(), 1u) << AllProblems(form);  // none for the lines at the end
  EXPECT_EQ(form.problems[0].severity, InputProblem::Severity::warning);
  EXPECT_EQ(form.problems[0].line, 2);
  EXPECT_NE(form.problems[0].message.find("blank line"), std::string::npos);
}

TEST(IclPar, FileWithoutItemLinesIsAnError) {
  for (const char* text : {"", "\n \t\n\r\n"}) {
    const SourceForm form = qz::ReadIclParText(text, "empty.par", nullptr);
    EXPECT_FALSE(form.ok);
    ASSERT_EQ(form.problems.size(), 1u) << AllProblems(form);
    EXPECT_EQ(form.problems[0].line, 0);
    EXPECT_NE(form.problems[0].message.find("no item lines"), std::string::npos);
  }
}

// Each line gives one error, from the x in its third field, so error number n falls on line n.
// After kMaxErrors of them the reader adds one more, saying that it stopped, and reads no further.
TEST(IclPar, ReadingStopsAfterTheMostErrors) {
  std::string text;
  // The 150 lines have to exceed the cap; if kMaxErrors is raised to 150 or more, this text must
  // grow with it.
  for (int i = 1; i <= 150; ++i) text += "I" + std::to_string(i) + "\t1.0\tx\t0.0\n";
  const SourceForm form = qz::ReadIclParText(text, "bad.par", nullptr);
  EXPECT_FALSE(form.ok);
  ASSERT_EQ(ErrorCount(form), qz::kMaxErrors + 1);
  const InputProblem& last = form.problems.back();
  // The closing notice stands on the line after the last one reported in full.
  EXPECT_EQ(last.line, static_cast<std::int32_t>(qz::kMaxErrors + 1));
  EXPECT_NE(last.message.find("stopped"), std::string::npos);
}

}  // namespace

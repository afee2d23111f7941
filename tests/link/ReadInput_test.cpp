// Tests of reading a linking input into the modern layer's model: the tables of the classic
// reader carried over in file order with every name, the check's problems on failure and its
// warnings on success, and opening inputs that cannot be positioned.
#include "link/input/ReadInput.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "link/fit/Link.h"

namespace {

// The rows of one section of `text`, parsed here with a string stream: name and three numbers.
std::vector<qz::Item> SectionRows(const std::string& text, const std::string& header) {
  // An independent parse to hold the reader's result against: it shares no code with
  // ReadLinkInput, so a mistake in the reader is not repeated in the expected rows.
  std::vector<qz::Item> items;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    // Every line starting with '$' is a section header and is never stored as a row. It opens the
    // section when it equals `header` exactly and closes it otherwise, so the rows kept run from
    // the wanted header to the next '$' line or the end of the text.
    if (!line.empty() && line[0] == '$') {
      inside = line == header;
      continue;
    }
    if (!inside) continue;
    std::istringstream row(line);
    qz::Item item;
    // Only the name and the three numbers are filled, and the rows keep file order, which
    // ExpectSameItems relies on since it compares by position.
    row >> item.name >> item.a >> item.b >> item.c;
    items.push_back(item);
  }
  return items;
}

void ExpectSameItems(const qz::ItemList& got, const std::vector<qz::Item>& want) {
  // The sizes must agree before the loop indexes `want`. A failed ASSERT leaves only this helper,
  // so the calling test goes on with its later checks.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << i;
    // The numbers are compared exactly, without a tolerance: both sides come from the same decimal
    // text and should give the same double.
    EXPECT_EQ(got[i].a, want[i].a) << i;
    EXPECT_EQ(got[i].b, want[i].b) << i;
    EXPECT_EQ(got[i].c, want[i].c) << i;
  }
}

qz::ReadOutcome Read(const std::string& contents, qz::LinkInput& input) {
  std::FILE* stream = qztest::StreamOf(contents);
  const qz::ReadOutcome outcome = qz::ReadLinkInput(stream, "in.txt", input);
  // The stream is closed before the caller looks at `input`, so the checks see only what the
  // reading stored there.
  std::fclose(stream);
  return outcome;
}

TEST(ReadInput, CarriesTheFullExampleOverInFileOrder) {
  const std::string text = qztest::FullExampleInput();
  qz::LinkInput input;
  const qz::ReadOutcome outcome = Read(text, input);
  ASSERT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.problems.empty());
  EXPECT_EQ(input.inputName, "in.txt");
  const std::vector<qz::Item> newItems = SectionRows(text, "$Item_Parameters");
  const std::vector<qz::Item> links = SectionRows(text, "$Link_Item_Parameters");
  ExpectSameItems(input.newItems, newItems);
  ExpectSameItems(input.linkItems, links);
  // Each link item's namesake on the new form, found here by a plain search.
  std::vector<qz::Item> common;
  // The outer loop runs over the link items, so the expected common items stand in link order and
  // not in new-form order, while their parameters are those of the new form. The first match ends
  // the inner search, and a link item without a namesake adds nothing.
  for (const qz::Item& link : links) {
    for (const qz::Item& item : newItems) {
      if (item.name == link.name) {
        common.push_back(item);
        break;
      }
    }
  }
  ExpectSameItems(input.newCommon, common);
  ASSERT_TRUE(input.newThetas.present);
  ASSERT_TRUE(input.oldThetas.present);
  EXPECT_EQ(input.newThetas.points.size(), input.newThetas.weights.size());
  EXPECT_FALSE(input.newThetas.points.empty());
}

TEST(ReadInput, OneColumnAndAbsentAbilitySections) {
  qz::LinkInput input;
  // There is no $Theta_Distribution section, so the new form's abilities must be reported as not
  // present. The old form's rows hold one number each, which must become points without weights.
  const std::string text =
      "$Item_Parameters\nM01 1.2 -0.8 0.2\n$Link_Item_Parameters\nM01 1.1 -0.55 0.19\n"
      "$Link_Theta_Distribution\n-1.25\n0.5\n";
  ASSERT_TRUE(Read(text, input).ok);
  EXPECT_FALSE(input.newThetas.present);
  ASSERT_TRUE(input.oldThetas.present);
  EXPECT_FALSE(input.oldThetas.weighted());
  EXPECT_EQ(input.oldThetas.points, (std::vector<double>{-1.25, 0.5}));
}

TEST(ReadInput, FailureGivesTheCheckErrorsAndAnEmptyInput) {
  qz::LinkInput input;
  // A leftover item is put in first, to show that a failed reading clears what the caller's input
  // held before and still records the input name.
  input.newItems.push_back({"OLD", 1, 2, 3});
  const qz::ReadOutcome outcome = Read(
      "$Item_Parameters\nM01 1.2 -0.8 0.2\n\nM02 1 0 0.2\n$Link_Item_Parameters\nM01 1 0 0.2\n",
      input);
  EXPECT_FALSE(outcome.ok);
  ASSERT_FALSE(outcome.problems.empty());
  EXPECT_EQ(outcome.problems[0].line, 3);
  EXPECT_EQ(outcome.problems[0].severity, qz::InputProblem::Severity::error);
  EXPECT_TRUE(input.newItems.empty());
  EXPECT_EQ(input.inputName, "in.txt");
}

TEST(ReadInput, DistributionsOfDifferentLengthAreReadWithAWarning) {
  qz::LinkInput input;
  const qz::ReadOutcome outcome = Read(
      "$Item_Parameters\nM01 1 0 0.2\n$Link_Item_Parameters\nM01 1 0 0.2\n"
      "$Theta_Distribution\n0 0.5\n1 0.5\n$Link_Theta_Distribution\n0 1\n",
      input);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.problems.at(0).line, 8);  // the later header
  EXPECT_EQ(outcome.problems.at(0).severity, qz::InputProblem::Severity::warning);
  // Both distributions keep their own length, 2 points and 1 point; neither is cut or padded to
  // match the other.
  EXPECT_EQ(input.newThetas.points.size(), 2u);
  EXPECT_EQ(input.oldThetas.points.size(), 1u);
}

TEST(ReadInput, WarningsComeWithASuccessfulRead) {
  qz::LinkInput input;
  const qz::ReadOutcome outcome = Read(
      "$Item_Parameters\nITEM000012 1 0.5 0.2\nM01 1 0 0.2\n$Link_Item_Parameters\nM01 1 0 0.2\n",
      input);
  ASSERT_TRUE(outcome.ok);
  ASSERT_EQ(outcome.problems.size(), 1u);
  EXPECT_EQ(outcome.problems[0].line, 2);
  EXPECT_EQ(outcome.problems[0].severity, qz::InputProblem::Severity::warning);
  // The reader's reading of the long name: 8 bytes kept, the rest read as a.
  EXPECT_EQ(input.newItems[0].name, "ITEM0000");
  EXPECT_EQ(input.newItems[0].a, 12.0);
}

TEST(ReadInput, OpensRegularFilesAndRejectsWhatIsNoInput) {
  qztest::TempDir dir;
  std::string error;
  std::FILE* stream = qz::OpenLinkInput(dir.Write("in.txt", qztest::ExampleInput()), error);
  // This must stop the test on null, because fclose may not be given a null pointer.
  ASSERT_NE(stream, nullptr) << error;
  std::fclose(stream);
  EXPECT_EQ(qz::OpenLinkInput(dir.File("absent.txt"), error), nullptr);
  EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
  EXPECT_EQ(qz::OpenLinkInput(dir.path(), error), nullptr);
  EXPECT_NE(error.find("directory"), std::string::npos) << error;
}

TEST(ReadInput, CopiesAPipeSoThatTheReaderCanPositionIt) {
  qztest::TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = qztest::FullExampleInput();
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread;
  // on this one it would wait forever. The temporary ofstream closes at the end of the statement,
  // which gives the reader its end of file.
  std::thread writer([&] { std::ofstream(fifo) << text; });
  std::string error;
  std::FILE* stream = qz::OpenLinkInput(fifo, error);
  // The join comes before the ASSERT, which may return from the test: destroying a thread that is
  // still joinable ends the program.
  writer.join();
  ASSERT_NE(stream, nullptr) << error;
  qz::LinkInput input;
  const qz::ReadOutcome outcome = qz::ReadLinkInput(stream, fifo, input);
  std::fclose(stream);
  EXPECT_TRUE(outcome.ok);
  ExpectSameItems(input.newItems, SectionRows(text, "$Item_Parameters"));
}

// Blank lines that end a section or the file, as editors leave them, are skipped with a warning;
// one inside a section's rows is still an error.
TEST(ReadLinkInput, SkipsTheBlankLinesThatEndASectionOrTheFile) {
  const std::string clean =
      "$Item_Parameters\nM01 1.2 -0.8 0.2\nM02 0.95 0.1 0.18\n"
      "$Link_Item_Parameters\nM01 1.1 -0.55 0.19\n$Link_Theta_Distribution\n-1 0.4\n1 0.6\n";
  const std::string blanks =
      "$Item_Parameters\nM01 1.2 -0.8 0.2\nM02 0.95 0.1 0.18\n\n \t\n"
      "$Link_Item_Parameters\nM01 1.1 -0.55 0.19\r\n\r\n$Link_Theta_Distribution\n-1 0.4\n1 "
      "0.6\n\n";
  qz::LinkInput fromClean, fromBlanks;
  std::FILE* one = qztest::StreamOf(clean);
  ASSERT_TRUE(qz::ReadLinkInput(one, "clean.txt", fromClean).ok);
  std::fclose(one);
  std::FILE* two = qztest::StreamOf(blanks);
  const qz::ReadOutcome read = qz::ReadLinkInput(two, "blanks.txt", fromBlanks);
  std::fclose(two);
  ASSERT_TRUE(read.ok) << read.problems.at(0).message;
  ASSERT_EQ(fromBlanks.newItems.size(), fromClean.newItems.size());
  // M02 is the row just before the first blank run, so its b shows that skipping the run did not
  // disturb the last row of the section.
  EXPECT_EQ(fromBlanks.newItems[1].b, fromClean.newItems[1].b);
  EXPECT_EQ(fromBlanks.oldThetas.weights, fromClean.oldThetas.weights);
  std::vector<std::int32_t> warned;
  for (const qz::InputProblem& problem : read.problems) {
    // Picking the warnings by their text keeps the list below free of other warnings.
    if (problem.message.find("blank line(s) at the end of") != std::string::npos) {
      warned.push_back(problem.line);
    }
  }
  EXPECT_EQ(warned, (std::vector<std::int32_t>{4, 8, 12}));

  std::FILE* inside = qztest::StreamOf(
      "$Item_Parameters\nM01 1.2 -0.8 0.2\n\nM02 0.95 0.1 0.18\n$Link_Item_Parameters\nM01 1 0 "
      "0.2\n");
  qz::LinkInput input;
  const qz::ReadOutcome failed = qz::ReadLinkInput(inside, "inside.txt", input);
  std::fclose(inside);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.problems.at(0).line, 3);
}

}  // namespace

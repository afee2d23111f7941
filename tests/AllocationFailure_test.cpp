// Allocation failures in the real qz: every heap block the program takes, made to fail one at a
// time, gives its documented outcome (a status and the driver's message, or the fatal numeric
// report) and leaves the output file exactly as it was; the criteria's own storage, which is
// optional, gives the same report as a run where nothing fails.
//
// Mechanism: the shim tests/fault/FailingAlloc.cpp, preloaded with LD_PRELOAD, makes the N-th
// malloc request of a given size return null and logs every request's size. The inputs are built
// so that each block the rules describe has a size no other request has, or a known place among
// the requests of its size:
//   the reader:      its 500-byte line buffer; the row counter's 1000-byte buffer (1st: new items);
//   37 new items:    table block 3 * 37 doubles = 888 bytes, names block 9 * 37 = 333 bytes;
//   23 link items:   table block 3 * 23 doubles = 552 bytes (1st of that size), names 207 bytes;
//                    the common table, 3 * 23 doubles again, is the 2nd request of 552 bytes and
//                    the Stocking-Lord work block, 3 * nOld doubles, the 3rd;
//   13 ability rows: 13 * 2 doubles = 208 bytes with weights, 13 doubles = 104 without;
//   dvector(1, 200): 201 doubles = 1608 bytes (the Stocking-Lord sample, weights then points);
//   dvector(1, 50):  51 doubles = 408 bytes (the Haebara grid's four vectors);
//   the minimiser:   dg, g, hdg as dvector(1, 2) = 24 bytes each, then dmatrix(1, 2, 1, 2) as 3 row
//                    pointers (24 bytes, the 4th request of 24) and 5 doubles (40 bytes), then
//                    xnew and xi.
// The streams' storage (the FILE objects and their buffers) has the C library's sizes; those
// requests are located in a run without failure.
// The shim cannot be used beside the sanitizers' allocator, so sanitizer builds skip these tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using qztest::kOpenInputError;
using qztest::kOpenOutputError;
using qztest::kReadError;
using qztest::kScalingError;
using qztest::ReadFile;
using qztest::RunQz;
using qztest::RunResult;
using qztest::ScopedEnv;
using qztest::TempDir;

constexpr int kTimeLimitSeconds = 60;

constexpr int kNewItems = 37;
constexpr int kLinkItems = 23;
constexpr int kThetaRows = 13;

std::string FatalReport(const std::string& reason) {
  return "Numerical Recipes run-time error...\n" + reason + "\n...now exiting to system...\n";
}

// The shim's path in builds that have it.
std::optional<std::string> ShimPath() {
#ifdef QZ_FAILING_ALLOC
  return std::string(QZ_FAILING_ALLOC);
#else
  return std::nullopt;
#endif
}

// One logged malloc request.
struct Request {
  std::size_t size;
  bool failed;
};

std::vector<Request> ParseLog(const std::string& log) {
  std::vector<Request> requests;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    const std::size_t blank = line.find(' ');
    if (blank != std::string::npos) {
      requests.push_back({std::stoul(line.substr(0, blank)), line.substr(blank + 1) == "FAIL"});
    }
    start = end + 1;
  }
  return requests;
}

// Sizes of the requests in order, only those of the sizes in `sizes`.
std::vector<std::size_t> Only(const std::vector<Request>& requests,
                              const std::vector<std::size_t>& sizes) {
  std::vector<std::size_t> picked;
  for (const Request& request : requests) {
    for (std::size_t size : sizes) {
      if (request.size == size) picked.push_back(size);
    }
  }
  return picked;
}

struct ShimRun {
  RunResult result;
  std::vector<Request> requests;
};

// Runs `program` (qz unless given) with the shim preloaded, failing the nth request of failSize
// (0: none fails).
ShimRun RunWithShim(const std::vector<std::string>& args, const TempDir& dir, std::size_t failSize,
                    int nth, const std::string& program = qztest::QzPath()) {
  const std::string logPath = dir.File("malloc.log");
  std::remove(logPath.c_str());
  ScopedEnv preload("LD_PRELOAD", *ShimPath());
  ScopedEnv log("QZ_FAIL_MALLOC_LOG", logPath);
  ScopedEnv size("QZ_FAIL_MALLOC_SIZE", failSize == 0 ? "" : std::to_string(failSize));
  ScopedEnv ordinal("QZ_FAIL_MALLOC_NTH", std::to_string(nth));
  ShimRun run;
  run.result = qztest::RunProgram(program, args, "", dir.path(), kTimeLimitSeconds);
  run.requests = ParseLog(ReadFile(logPath));
  return run;
}

// --- inputs ------------------------------------------------------------------------------------

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

// 37 new items I00..I36 and 23 link items I00..I22 on a scale with slope 1.1 and intercept 0.3.
std::string ItemSections() {
  std::string text = "$Item_Parameters\n";
  for (int i = 0; i < kNewItems; i++) {
    char name[8];
    std::snprintf(name, sizeof name, "I%02d", i);
    text +=
        std::string(name) + " " + Number(0.8 + 0.02 * i) + " " + Number(-1.5 + 0.08 * i) + " 0.2\n";
  }
  text += "$Link_Item_Parameters\n";
  for (int i = 0; i < kLinkItems; i++) {
    char name[8];
    std::snprintf(name, sizeof name, "I%02d", i);
    text += std::string(name) + " " + Number((0.8 + 0.02 * i) / 1.1) + " " +
            Number(1.1 * (-1.5 + 0.08 * i) + 0.3) + " 0.2\n";
  }
  return text;
}

std::string ThetaSection(const char* header, bool weighted) {
  std::string text = std::string(header) + "\n";
  for (int k = 0; k < kThetaRows; k++) {
    text += Number(-3.0 + 0.5 * k);
    if (weighted) text += " " + Number(k == 6 ? 0.28 : 0.06);
    text += "\n";
  }
  return text;
}

// Which ability sections an input carries, and so which fits run.
enum class Fits {
  kNone,            // moment methods only
  kStockingGiven,   // weighted old distribution: Stocking-Lord on the given points
  kStockingSample,  // unweighted old distribution: Stocking-Lord on a sample (two dvectors)
  kBothGiven,       // both weighted, equal rows: Stocking-Lord, then Haebara on the given points
  kBothGrid,        // old weighted, new unweighted: Stocking-Lord, then Haebara on the grid
};

std::string Input(Fits fits) {
  std::string text = "Input for the allocation-failure tests\n" + ItemSections();
  switch (fits) {
    case Fits::kNone:
      break;
    case Fits::kStockingGiven:
      text += ThetaSection("$Link_Theta_Distribution", true);
      break;
    case Fits::kStockingSample:
      text += ThetaSection("$Link_Theta_Distribution", false);
      break;
    case Fits::kBothGiven:
      text += ThetaSection("$Theta_Distribution", true);
      text += ThetaSection("$Link_Theta_Distribution", true);
      break;
    case Fits::kBothGrid:
      text += ThetaSection("$Theta_Distribution", false);
      text += ThetaSection("$Link_Theta_Distribution", true);
      break;
  }
  return text;
}

const char kSentinel[] = "an earlier report that must survive\n";

// --- tests -------------------------------------------------------------------------------------

// Without a failure the shim changes nothing, and its log shows the blocks the rules describe, at
// their sizes and in their order: each table one block at its final size after the counting pass,
// the names block right after its table block, the common table after both item sections, the
// Stocking-Lord work block before the minimiser's storage, which comes in the order dg, g, hdg,
// the matrix's row pointers and elements, xnew, xi.
TEST(AllocationFailure, ShimLogShowsEveryBlockAtItsSizeAndInItsOrder) {
  if (!ShimPath()) GTEST_SKIP() << "no allocation shim in sanitizer builds";
  TempDir dir;
  dir.Write("in.txt", Input(Fits::kStockingGiven));
  dir.Write("out.txt", kSentinel);
  const ShimRun run = RunWithShim({"in.txt", "out.txt"}, dir, 0, 1);
  ASSERT_FALSE(run.result.timedOut);
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(ReadFile(dir.File("out.txt")).substr(0, 7), "QZ 1.1\n");
  for (const Request& request : run.requests) EXPECT_FALSE(request.failed) << request.size;

  const std::vector<std::size_t> blocks = Only(run.requests, {888, 333, 552, 207, 208, 24, 40});
  const std::vector<std::size_t> expected = {888, 333,  // new items: table, names
                                             552, 207,  // link items: table, names
                                             208,       // old distribution
                                             552,       // common table
                                             552,       // Stocking-Lord work block
                                             24,  24,  24, 24, 40, 24, 24};  // the minimiser
  EXPECT_EQ(blocks, expected);
}

// The requests the report's output makes after the fits: the temporary file's name (one or two
// strings for a short output name), then the stream and its buffer.
constexpr std::size_t kMaxOutputRequests = 4;

// Index of the input stream's request: the one just before the reader's 500-byte line buffer.
std::size_t InputStreamRequest(const std::vector<Request>& requests) {
  std::size_t lineBuffer = 0;
  while (lineBuffer < requests.size() && requests[lineBuffer].size != 500) lineBuffer++;
  return lineBuffer == 0 ? requests.size() : lineBuffer - 1;
}

// The fits evaluate their criteria and gradients many times, yet allocate only their work storage
// once per fit: after the Stocking-Lord work block (3 * 4 doubles for the example's four common
// items) come the Stocking-Lord criterion's own storage ((4 + 4) doubles for each of 5 points, and
// one), the minimiser's vectors and matrices, the Haebara criterion's storage ((4 * 4 + 6) doubles
// for each of 5 points, and one) and the second minimiser's, then only the few requests of the
// report's output, ending with its stream (a stream like the input's) and its buffer.
TEST(AllocationFailure, CriteriaAndGradientsAllocateNothing) {
  if (!ShimPath()) GTEST_SKIP() << "no allocation shim in sanitizer builds";
  TempDir dir;
  dir.Write("in.txt", qztest::FullExampleInput());
  const ShimRun run = RunWithShim({"in.txt", "out.txt"}, dir, 0, 1);
  ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  std::vector<std::size_t> sizes;
  for (const Request& request : run.requests) sizes.push_back(request.size);
  const std::size_t inputStream = InputStreamRequest(run.requests);
  ASSERT_LT(inputStream, sizes.size());
  const auto workBlock = std::find(sizes.rbegin(), sizes.rend(), 96u);
  ASSERT_NE(workBlock, sizes.rend());
  const std::vector<std::size_t> afterWorkBlock(workBlock.base(), sizes.end());
  const std::vector<std::size_t> minimiser = {24, 24, 24, 24, 40, 24, 24};
  std::vector<std::size_t> fits = {(8 * 5 + 1) * 8};
  fits.insert(fits.end(), minimiser.begin(), minimiser.end());
  fits.push_back((22 * 5 + 1) * 8);
  fits.insert(fits.end(), minimiser.begin(), minimiser.end());
  ASSERT_GE(afterWorkBlock.size(), fits.size() + 2);
  const auto fitsEnd = afterWorkBlock.begin() + static_cast<std::ptrdiff_t>(fits.size());
  EXPECT_EQ(std::vector<std::size_t>(afterWorkBlock.begin(), fitsEnd), fits);
  const std::vector<std::size_t> output(fitsEnd, afterWorkBlock.end());
  EXPECT_LE(output.size(), kMaxOutputRequests);
  EXPECT_EQ(output[output.size() - 2], sizes[inputStream]);  // then the report's stream, buffer
}

struct FailureCase {
  const char* block;                  // what fails
  Fits fits;                          // the input
  std::size_t size;                   // the request to fail: its size ...
  int nth;                            // ... and which of that size
  const char* out;                    // expected standard output
  const char* fatal;                  // expected fatal reason on standard error, or none
  std::vector<std::size_t> notAfter;  // sizes of later blocks that must not be requested after it
};

const char kDvector[] = "allocation failure in dvector()";

// Runs one failure case: the run ends with status 1 and exactly the expected output, the output
// file is as it was, the log shows that the intended request and only it failed, and no block of a
// later stage was requested after it.
void ExpectFailureOutcome(const FailureCase& c) {
  SCOPED_TRACE(c.block);
  TempDir dir;
  dir.Write("in.txt", Input(c.fits));
  dir.Write("out.txt", kSentinel);
  const ShimRun run = RunWithShim({"in.txt", "out.txt"}, dir, c.size, c.nth);
  std::vector<std::string> files = qztest::DirectoryListing(dir.path());
  files.erase(std::remove(files.begin(), files.end(), "malloc.log"), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"in.txt", "out.txt"})) << "a file left behind";
  ASSERT_FALSE(run.result.timedOut);
  EXPECT_EQ(run.result.signal, 0);
  EXPECT_EQ(run.result.status, 1);
  EXPECT_EQ(run.result.out, c.out);
  EXPECT_EQ(run.result.err, c.fatal == nullptr ? "" : FatalReport(c.fatal));
  EXPECT_EQ(ReadFile(dir.File("out.txt")), kSentinel);

  std::size_t failedAt = run.requests.size();
  int failures = 0;
  int ofSize = 0;
  for (std::size_t i = 0; i < run.requests.size(); i++) {
    if (run.requests[i].size == c.size && failedAt == run.requests.size()) ofSize++;
    if (run.requests[i].failed) {
      failures++;
      failedAt = i;
    }
  }
  ASSERT_EQ(failures, 1);
  EXPECT_EQ(run.requests[failedAt].size, c.size);
  EXPECT_EQ(ofSize, c.nth);
  for (std::size_t i = failedAt + 1; i < run.requests.size(); i++) {
    for (std::size_t later : c.notAfter) {
      EXPECT_NE(run.requests[i].size, later) << "request " << i << " after the failure";
    }
  }
}

TEST(AllocationFailure, EachBlockGivesItsOutcomeAndLeavesTheOutputFileAlone) {
  if (!ShimPath()) GTEST_SKIP() << "no allocation shim in sanitizer builds";
  const std::vector<FailureCase> cases = {
      // The reader: every failed block fails its section, or the matching, with status -1.
      {"reader's line buffer", Fits::kNone, 500, 1, kReadError, nullptr, {888}},
      {"row counter's buffer", Fits::kNone, 1000, 1, kReadError, nullptr, {888}},
      {"new items' table block", Fits::kNone, 888, 1, kReadError, nullptr, {333, 552}},
      {"new items' names block", Fits::kNone, 333, 1, kReadError, nullptr, {552}},
      {"link items' table block", Fits::kNone, 552, 1, kReadError, nullptr, {207, 552}},
      {"link items' names block", Fits::kNone, 207, 1, kReadError, nullptr, {552}},
      {"ability distribution block", Fits::kStockingGiven, 208, 1, kReadError, nullptr, {552, 24}},
      {"common table", Fits::kNone, 552, 2, kReadError, nullptr, {552, 24}},
      // The Stocking-Lord work block: status 1 from the fit, the driver's scaling message.
      {"Stocking-Lord work block", Fits::kStockingGiven, 552, 3, kScalingError, nullptr, {24}},
      // One-based vectors and the matrix: the fatal numeric report, nothing on standard output.
      {"sample weights", Fits::kStockingSample, 1608, 1, "", kDvector, {1608, 552, 24}},
      {"sample points", Fits::kStockingSample, 1608, 2, "", kDvector, {552, 24}},
      {"minimiser's dg", Fits::kStockingGiven, 24, 1, "", kDvector, {24, 40}},
      {"minimiser's hdg", Fits::kStockingGiven, 24, 3, "", kDvector, {24, 40}},
      {"minimiser's matrix row pointers",
       Fits::kStockingGiven,
       24,
       4,
       "",
       "allocation failure 1 in matrix()",
       {40, 24}},
      {"minimiser's matrix elements",
       Fits::kStockingGiven,
       40,
       1,
       "",
       "allocation failure 2 in matrix()",
       {24}},
      {"minimiser's xi", Fits::kStockingGiven, 24, 6, "", kDvector, {24}},
      // The Haebara fit's storage, after the Stocking-Lord fit has finished: still no report.
      {"second minimisation's dg", Fits::kBothGiven, 24, 7, "", kDvector, {24, 40}},
      {"Haebara grid's first vector", Fits::kBothGrid, 408, 1, "", kDvector, {408, 24}},
      {"Haebara grid's last vector", Fits::kBothGrid, 408, 4, "", kDvector, {24}},
  };
  for (const FailureCase& c : cases) ExpectFailureOutcome(c);
}

// The criteria's own storage, (23 + 4) doubles per point and one for Stocking-Lord, (4 * 23 + 6)
// per point and one for Haebara, is optional: when it cannot be had the fit carries on without it,
// computing its terms afresh at each evaluation, and the report is the same to the byte. (Before
// the kept terms were bounded, a Stocking-Lord fit without them failed with the driver's scaling
// message and a Haebara fit with the fatal report "allocation failure in the Haebara criterion's
// storage".)
TEST(AllocationFailure, CriteriaWithoutTheirStorageGiveTheSameReport) {
  if (!ShimPath()) GTEST_SKIP() << "no allocation shim in sanitizer builds";
  struct StorageCase {
    const char* block;
    Fits fits;
    std::size_t size;
  };
  const std::size_t stocking = (27 * kThetaRows + 1) * 8;
  const std::size_t haebara = (98 * kThetaRows + 1) * 8;
  const StorageCase cases[] = {
      {"Stocking-Lord criterion storage", Fits::kStockingGiven, stocking},
      {"Stocking-Lord criterion storage, before Haebara", Fits::kBothGiven, stocking},
      {"Haebara criterion storage", Fits::kBothGiven, haebara},
  };
  for (const StorageCase& c : cases) {
    SCOPED_TRACE(c.block);
    TempDir dir;
    dir.Write("in.txt", Input(c.fits));
    const ShimRun reference = RunWithShim({"in.txt", "ref.txt"}, dir, 0, 1);
    ASSERT_EQ(reference.result.status, 0) << reference.result.err;
    ASSERT_EQ(Only(reference.requests, {c.size}), std::vector<std::size_t>{c.size});
    dir.Write("out.txt", kSentinel);
    const ShimRun run = RunWithShim({"in.txt", "out.txt"}, dir, c.size, 1);
    ASSERT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.signal, 0);
    EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    EXPECT_EQ(run.result.out, "");
    EXPECT_EQ(run.result.err, "");
    EXPECT_EQ(ReadFile(dir.File("out.txt")), ReadFile(dir.File("ref.txt")));
    // The one request failed, and the fit went on to its minimiser without asking again.
    std::size_t failedAt = run.requests.size();
    int failures = 0;
    for (std::size_t i = 0; i < run.requests.size(); i++) {
      if (!run.requests[i].failed) continue;
      failures++;
      failedAt = i;
    }
    ASSERT_EQ(failures, 1);
    EXPECT_EQ(run.requests[failedAt].size, c.size);
    ASSERT_LT(failedAt + 1, run.requests.size());
    EXPECT_EQ(run.requests[failedAt + 1].size, 24u) << "the minimiser's first vector";
    EXPECT_EQ(Only(run.requests, {c.size}), std::vector<std::size_t>{c.size});
  }
}

// theta,weight rows of n points spread over [-4, 4] with normal weights.
std::string ThetaTable(int n) {
  std::string text = "theta,weight\n";
  for (int k = 0; k < n; ++k) {
    const double theta = -4.0 + 8.0 * k / (n - 1);
    text += Number(theta) + "," + Number(std::exp(-0.5 * theta * theta)) + "\n";
  }
  return text;
}

// qzlink's mixed-format Haebara keeps its fixed column probabilities, points x columns doubles a
// scale; when that block cannot be had the fit computes them at each evaluation instead, and
// reports the same to the last digit.
TEST(AllocationFailure, MixedHaebaraWithoutItsKeptProbabilitiesReportsTheSame) {
  if (!ShimPath()) GTEST_SKIP() << "no allocation shim in sanitizer builds";
  constexpr int kPoints = 1237;        // on each scale
  constexpr std::size_t kColumns = 6;  // two dichotomous items, a 4-category GRM item
  const std::size_t kept = kPoints * kColumns * sizeof(double);
  TempDir dir;
  dir.Write("new.csv",
            "item,model,a,b,c,b1,b2,b3\nM1,3PL,1.1,-0.4,0.18,,,\nM2,2PL,0.9,0.6,0,,,\n"
            "G1,GRM,1.3,,,-1.2,0.1,1.4\n");
  dir.Write("old.csv",
            "item,model,a,b,c,b1,b2,b3\nM1,3PL,1.0,-0.25,0.18,,,\nM2,2PL,0.82,0.86,0,,,\n"
            "G1,GRM,1.18,,,-1.1,0.3,1.75\n");
  dir.Write("new-theta.csv", ThetaTable(kPoints));
  dir.Write("old-theta.csv", ThetaTable(kPoints));
  const std::vector<std::string> args = {
      "--new",       "new.csv",       "--old",  "old.csv", "--new-theta", "new-theta.csv",
      "--old-theta", "old-theta.csv", "--jobs", "1",       "--format",    "json"};
  const ShimRun reference = RunWithShim(args, dir, 0, 1, qztest::QzlinkPath());
  ASSERT_EQ(reference.result.status, 0) << reference.result.err;
  const std::string haebaraRan = "\"haebara\": {\n      \"status\": \"ran\"";
  ASSERT_NE(reference.result.out.find(haebaraRan), std::string::npos) << reference.result.out;
  // The old scale's block, then the new scale's.
  ASSERT_EQ(Only(reference.requests, {kept}), std::vector<std::size_t>({kept, kept}));
  const ShimRun run = RunWithShim(args, dir, kept, 1, qztest::QzlinkPath());
  ASSERT_FALSE(run.result.timedOut);
  EXPECT_EQ(run.result.signal, 0);
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, reference.result.out);
  EXPECT_EQ(run.result.err, reference.result.err);
  // The old scale's block failed, and the new scale's was not asked for.
  const auto failed = std::count_if(run.requests.begin(), run.requests.end(),
                                    [](const Request& request) { return request.failed; });
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(Only(run.requests, {kept}), std::vector<std::size_t>{kept});
}

// The streams' own storage belongs to the C library, whose sizes are its own: each is located in
// a run without failure, as the request that comes where the program opens or first uses the
// stream.
TEST(AllocationFailure, StreamsThatCannotBeHadGiveTheDriversOutcome) {
  if (!ShimPath()) GTEST_SKIP() << "no allocation shim in sanitizer builds";
  TempDir dir;
  dir.Write("in.txt", Input(Fits::kStockingGiven));
  const ShimRun reference = RunWithShim({"in.txt", "ref.txt"}, dir, 0, 1);
  ASSERT_EQ(reference.result.status, 0);
  const std::vector<Request>& requests = reference.requests;
  const auto ordinal = [&](std::size_t index) {
    int n = 0;
    for (std::size_t i = 0; i <= index; i++) n += requests[i].size == requests[index].size ? 1 : 0;
    return n;
  };
  // The input stream is opened just before the reader takes its 500-byte line buffer; after the
  // last of the minimiser's requests (xi, 24 bytes) the output takes its temporary file's name,
  // then its stream (a stream like the input's), whose buffer is taken at the first write.
  const std::size_t input = InputStreamRequest(requests);
  ASSERT_LT(input, requests.size());
  std::size_t lastOfFit = requests.size() - 1;
  while (lastOfFit > 0 && requests[lastOfFit].size != 24) lastOfFit--;
  std::size_t output = lastOfFit + 1;
  while (output < requests.size() && requests[output].size != requests[input].size) output++;
  ASSERT_LT(output + 1, requests.size());

  ExpectFailureOutcome({"input stream",
                        Fits::kStockingGiven,
                        requests[input].size,
                        ordinal(input),
                        kOpenInputError,
                        nullptr,
                        {500, 888}});
  for (std::size_t name = lastOfFit + 1; name < output; name++) {
    ExpectFailureOutcome({"output's temporary name",
                          Fits::kStockingGiven,
                          requests[name].size,
                          ordinal(name),
                          kOpenOutputError,
                          nullptr,
                          {requests[input].size}});
  }
  ExpectFailureOutcome({"output stream",
                        Fits::kStockingGiven,
                        requests[output].size,
                        ordinal(output),
                        kOpenOutputError,
                        nullptr,
                        {}});

  // Without a buffer for the report the stream writes unbuffered: the report is complete.
  const std::size_t buffer = output + 1;
  const ShimRun run =
      RunWithShim({"in.txt", "out.txt"}, dir, requests[buffer].size, ordinal(buffer));
  ASSERT_FALSE(run.result.timedOut);
  EXPECT_EQ(run.result.status, 0) << run.result.out << run.result.err;
  int failures = 0;
  for (const Request& request : run.requests) failures += request.failed ? 1 : 0;
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(ReadFile(dir.File("out.txt")), ReadFile(dir.File("ref.txt")));
}

}  // namespace

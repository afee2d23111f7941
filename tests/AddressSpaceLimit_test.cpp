// The real qz under an address-space limit (RLIMIT_AS, the shell's `ulimit -v`): a job whose
// characteristic-curve fits once kept every term of every point, more than the limit allows, now
// keeps at most its budget (CarriedTerms.h) and gives the report of an unlimited run, byte for
// byte.
//
// The job: 5 common items with 500,000 weighted points on each scale. Before the budget, the
// Haebara fit took 8 (4 * 5 + 6) bytes per point in one block, 104 MB, and under the limit below
// it ended with "allocation failure in the Haebara criterion's storage" (checked by hand against
// the build before the budget, b6b8822; the limit lies between what that build and this one map
// at their peak, 123 MB and 71 MB). Now each fit keeps at most 48 MiB.
//
// AddressSanitizer reserves terabytes of address space for its shadow memory, so the test skips
// in the sanitizer build.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "Numeric/IRT_scaling/CarriedTerms.h"
#include "TestSupport.h"

namespace {

using qztest::RunProgram;
using qztest::RunQz;
using qztest::RunResult;
using qztest::TempDir;

constexpr int kItems = 5;
constexpr int kPoints = 500000;
// The limit, in KiB as `ulimit -v` takes it: 96 MiB.
constexpr std::uint64_t kLimitKiB = 96 * 1024;
constexpr int kTimeLimitSeconds = 120;

// 5 link items on a scale with slope 1.1 and intercept 0.2, and kPoints weighted points on each
// scale, from a fixed seed.
std::string Input() {
  std::mt19937 rng(20261225u);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.2, 1.0);
  std::string text = "Address-space limit test\n$Item_Parameters\n";
  std::string link = "$Link_Item_Parameters\n";
  char line[96];
  for (int i = 0; i < kItems; i++) {
    const double a = 0.8 + 0.15 * i;
    const double b = -1.2 + 0.6 * i;
    std::snprintf(line, sizeof line, "I%d %.4f %.4f 0.2\n", i, a, b);
    text += line;
    std::snprintf(line, sizeof line, "I%d %.4f %.4f 0.2\n", i, a / 1.1 * (1 + 0.05 * normal(rng)),
                  1.1 * b + 0.2 + 0.08 * normal(rng));
    link += line;
  }
  text += link;
  for (const char* header : {"$Theta_Distribution\n", "$Link_Theta_Distribution\n"}) {
    text += header;
    for (int k = 0; k < kPoints; k++) {
      std::snprintf(line, sizeof line, "%.4f %.5f\n", 1.2 * normal(rng), uniform(rng));
      text += line;
    }
  }
  return text;
}

TEST(AddressSpaceLimit, ALargeJobGivesTheUnlimitedReportUnderTheLimit) {
  if (qztest::kUnderAddressSanitizer) {
    GTEST_SKIP() << "RLIMIT_AS has no effect under AddressSanitizer";
  }
  // What the Haebara fit kept before the budget, beyond the limit; what it keeps now beside the
  // input's ability tables (a point and a weight per point of each scale), within the limit with
  // room to spare for the program itself (about 6 MiB mapped on a small input).
  const std::uint64_t unbounded = (std::uint64_t{4} * kItems + 6) * kPoints * sizeof(double);
  const std::uint64_t tables = std::uint64_t{4} * kPoints * sizeof(double);
  EXPECT_GT(unbounded, kLimitKiB * 1024);
  EXPECT_LT(kKeptBytesFloor + tables + (std::uint64_t{16} << 20), kLimitKiB * 1024);

  TempDir dir;
  dir.Write("in.txt", Input());
  const RunResult unlimited = RunQz({"in.txt"}, "", dir.path(), kTimeLimitSeconds);
  ASSERT_FALSE(unlimited.timedOut);
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  ASSERT_EQ(unlimited.err, "");
  // Both characteristic-curve methods ran on the given points.
  ASSERT_NE(unlimited.out.find("Stocking-Lord   Haebara"), std::string::npos) << unlimited.out;

  const std::string limitThenQz =
      "ulimit -v " + std::to_string(kLimitKiB) + " && exec \"$0\" \"$@\"";
  const RunResult limited = RunProgram("/bin/sh", {"-c", limitThenQz, qztest::QzPath(), "in.txt"},
                                       "", dir.path(), kTimeLimitSeconds);
  ASSERT_FALSE(limited.timedOut);
  EXPECT_EQ(limited.signal, 0);
  EXPECT_EQ(limited.status, 0) << limited.err;
  EXPECT_EQ(limited.err, "");
  EXPECT_EQ(limited.out, unlimited.out);
}

// The limit binds: a child of this test under the same limit, with far less mapped than qz at its
// peak, cannot have a block of the old Haebara storage's size.
TEST(AddressSpaceLimit, TheOldStorageCannotBeHadUnderTheLimit) {
  if (qztest::kUnderAddressSanitizer) {
    GTEST_SKIP() << "RLIMIT_AS has no effect under AddressSanitizer";
  }
  const std::size_t unbounded = (std::size_t{4} * kItems + 6) * kPoints * sizeof(double);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{kLimitKiB * 1024, kLimitKiB * 1024};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    void* block = std::malloc(unbounded);
    _exit(block == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the old storage fits under the limit";
}

}  // namespace

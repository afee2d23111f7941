// One-based vectors and matrices, the fatal numeric report and its handler, and the
// single-precision maximum and square used by the minimiser's tests and step rules.
#include "Numeric/num_recipes/nrutil.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <thread>

#include "TestSupport.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The single-precision value nearest 0.1: 0.1 * 2^27 = 13421772.8 rounds to 13421773.
const double kSingleTenth = std::ldexp(13421773.0, -27);

// Escapes the characters that are special in a POSIX extended regular expression.
std::string Literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The whole standard-error output of a process that ended through the fatal report, and nothing
// else (POSIX regular expressions without REG_NEWLINE: ^ and $ anchor the whole output).
std::string WholeFatalReport(const std::string& message, const std::string& trailer = "") {
  return "^" +
         Literal("Numerical Recipes run-time error...\n" + message + "\n" +
                 "...now exiting to system...\n" + trailer) +
         "$";
}

// In a death-test child: anything the code under test prints on standard output lands in the
// captured standard error and breaks the whole-output match. What the test program printed before
// is flushed to the real standard output first.
void SendStdoutToStderr() {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

struct FatalHandlerCalled {
  std::string message;
};

[[noreturn]] void ThrowingHandler(const char* message) {
  std::fputs("[handler]\n", stderr);
  throw FatalHandlerCalled{message};
}

// Breaks the contract: returns to nrerror.
void ReturningHandler(const char* /*message*/) { std::fputs("[returned]\n", stderr); }

// Puts the default (exit) behaviour back even when a check fails midway.
struct HandlerGuard {
  ~HandlerGuard() { setNumericFatalHandler(nullptr); }
};

void WriteAfterExit() {
  // write(2), not stdio: runs while the process is already exiting.
  const char text[] = "[atexit]\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
}

// ---------------------------------------------------------------------------------------------
// Fatal report

TEST(NrutilDeathTest, NrerrorWritesThreeLinesOnStderrAndExitsWithStatusOne) {
  EXPECT_EXIT(
      {
        SendStdoutToStderr();
        nrerror("too many iterations in dfpmin");
      },
      ::testing::ExitedWithCode(1), WholeFatalReport("too many iterations in dfpmin"));
}

TEST(NrutilDeathTest, NrerrorEndsThroughTheOrdinaryExitSoAtexitHandlersRun) {
  // An abort or an immediate _exit would not run the handler registered before the report.
  EXPECT_EXIT(
      {
        std::atexit(WriteAfterExit);
        nrerror("Roundoff problem in lnsrch.");
      },
      ::testing::ExitedWithCode(1), WholeFatalReport("Roundoff problem in lnsrch.", "[atexit]\n"));
}

TEST(Nrutil, FatalHandlerGetsTheMessageInsteadOfTheReportAndTheExit) {
  HandlerGuard guard;
  EXPECT_EQ(setNumericFatalHandler(ThrowingHandler), nullptr);  // none installed by default

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::string message = "(not called)";
  try {
    nrerror("allocation failure 2 in matrix()");
  } catch (const FatalHandlerCalled& fatal) {
    message = fatal.message;
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(message, "allocation failure 2 in matrix()");
  EXPECT_EQ(err, "[handler]\n");  // only what the handler wrote itself
  EXPECT_EQ(out, "");
  // Installing returns the previous handler; null puts the default back.
  EXPECT_EQ(setNumericFatalHandler(nullptr), ThrowingHandler);
  EXPECT_EQ(setNumericFatalHandler(nullptr), nullptr);
}

TEST(NrutilDeathTest, AHandlerThatReturnsGetsTheReportAndTheExitAfterIt) {
  HandlerGuard guard;
  EXPECT_EXIT(
      {
        setNumericFatalHandler(ReturningHandler);
        nrerror("too many iterations in dfpmin");
      },
      ::testing::ExitedWithCode(1),
      "^" + Literal("[returned]\n") + WholeFatalReport("too many iterations in dfpmin").substr(1));
}

TEST(Nrutil, TheHandlerBelongsToTheThreadThatInstalledIt) {
  HandlerGuard guard;
  setNumericFatalHandler(ThrowingHandler);
  NumericFatalHandler seenByOtherThread = ThrowingHandler;
  std::string caughtOnOtherThread = "(not called)";
  std::thread other([&] {
    seenByOtherThread = setNumericFatalHandler(nullptr);  // none there yet
    setNumericFatalHandler(ThrowingHandler);
    try {
      nrerror("Roundoff problem in lnsrch.");
    } catch (const FatalHandlerCalled& fatal) {
      caughtOnOtherThread = fatal.message;
    }
    setNumericFatalHandler(nullptr);
  });
  other.join();
  EXPECT_EQ(seenByOtherThread, nullptr);
  EXPECT_EQ(caughtOnOtherThread, "Roundoff problem in lnsrch.");
  // The other thread's reset left this thread's handler in place.
  EXPECT_EQ(setNumericFatalHandler(nullptr), ThrowingHandler);
}

TEST(NrutilDeathTest, NullHandlerRestoresTheExit) {
  HandlerGuard guard;
  setNumericFatalHandler(ThrowingHandler);
  setNumericFatalHandler(nullptr);
  EXPECT_EXIT(nrerror("allocation failure in dvector()"), ::testing::ExitedWithCode(1),
              WholeFatalReport("allocation failure in dvector()"));
}

// ---------------------------------------------------------------------------------------------
// Allocation failures, each in a child process under an address-space limit.

// An allocation the 1 GiB address-space limit refuses, and the reason its fatal report names.
struct AllocationFailure {
  const char* what;
  void* (*allocate)();
  const char* reason;
};
const AllocationFailure kAllocationFailures[] = {
    // 2^28 + 1 doubles: 2 GiB.
    {"vector", [] { return static_cast<void*>(dvector(1, std::int32_t{1} << 28)); },
     "allocation failure in dvector()"},
    // 2^28 rows of one column: 2^28 + 1 row pointers (2 GiB) cannot be had. The element block
    // (2^28 + 1 doubles) would fail too, so taking the blocks in the wrong order shows as
    // failure 2.
    {"matrix row pointers",
     [] { return static_cast<void*>(dmatrix(1, std::int32_t{1} << 28, 1, 1)); },
     "allocation failure 1 in matrix()"},
    // 4 rows of 2^28 columns: 5 row pointers, then 2^30 + 1 doubles (8 GiB) that cannot be had.
    {"matrix elements", [] { return static_cast<void*>(dmatrix(1, 4, 1, std::int32_t{1} << 28)); },
     "allocation failure 2 in matrix()"},
};

TEST(NrutilDeathTest, AllocationFailuresAreFatalWithTheirReason) {
  if (qztest::kUnderAddressSanitizer)
    GTEST_SKIP() << "RLIMIT_AS has no effect under AddressSanitizer";
  for (const AllocationFailure& failure : kAllocationFailures) {
    SCOPED_TRACE(failure.what);
    EXPECT_EXIT(
        {
          SendStdoutToStderr();
          qztest::LimitAddressSpace();
          void* block = failure.allocate();
          std::fprintf(stderr, "returned %p\n", block);
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), WholeFatalReport(failure.reason));
  }
}

TEST(NrutilDeathTest, MatrixElementFailureReleasesTheRowPointersBeforeAThrowingHandler) {
  if (qztest::kUnderAddressSanitizer)
    GTEST_SKIP() << "RLIMIT_AS has no effect under AddressSanitizer";
  // 2^14 rows of 2^28 columns: the row pointers (128 KiB) are had, the elements are not.
  EXPECT_EXIT(
      {
        qztest::LimitAddressSpace();
        setNumericFatalHandler(ThrowingHandler);
        // The message's storage is taken before the count, so only blocks the call kept count.
        std::string message;
        message.reserve(256);
        const std::size_t before = qztest::HeapInUse();
        try {
          dmatrix(1, std::int32_t{1} << 14, 1, std::int32_t{1} << 28);
        } catch (const FatalHandlerCalled& fatal) {
          message = fatal.message;
        }
        const std::size_t after = qztest::HeapInUse();
        std::fprintf(stderr, "%s; %zu bytes kept\n", message.c_str(), after - before);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "allocation failure 2 in matrix\\(\\); 0 bytes kept");
}

// ---------------------------------------------------------------------------------------------
// Layouts. malloc_usable_size is given the address where each block must start; it is valid only
// for the start of a live heap block (and AddressSanitizer reports anything else), so it checks
// both where the block starts and that it is large enough.

struct VectorBounds {
  std::int32_t nl, nh;
};
void PrintTo(const VectorBounds& c, std::ostream* os) {
  *os << "dvector(" << c.nl << ", " << c.nh << ")";
}

class NrutilVector : public ::testing::TestWithParam<VectorBounds> {};

TEST_P(NrutilVector, IsOneBlockWithASpareElementBeforeTheRange) {
  const VectorBounds b = GetParam();
  double* v = dvector(b.nl, b.nh);
  ASSERT_NE(v, nullptr);
  const std::size_t count = static_cast<std::size_t>(b.nh - b.nl + 2);
  // handle[nl] is block element 1, so the block starts at handle[nl - 1].
  double* block = &v[b.nl - 1];
  EXPECT_GE(malloc_usable_size(block), count * sizeof(double));
  // Every element of the range is usable and distinct.
  for (std::int32_t i = b.nl; i <= b.nh; ++i) v[i] = 0.5 + i;
  for (std::int32_t i = b.nl; i <= b.nh; ++i) EXPECT_EQ(v[i], 0.5 + i) << "element " << i;
  free_dvector(v, b.nl, b.nh);
}

INSTANTIATE_TEST_SUITE_P(Bounds, NrutilVector,
                         ::testing::Values(VectorBounds{1, 0},  // one double, the spare alone
                                           VectorBounds{1, 1}, VectorBounds{1, 7},
                                           VectorBounds{0, 4}));  // handle one past the block

struct MatrixBounds {
  std::int32_t nrl, nrh, ncl, nch;
};
void PrintTo(const MatrixBounds& c, std::ostream* os) {
  *os << "dmatrix(" << c.nrl << ", " << c.nrh << ", " << c.ncl << ", " << c.nch << ")";
}

class NrutilMatrix : public ::testing::TestWithParam<MatrixBounds> {};

TEST_P(NrutilMatrix, HasContiguousRowsInOneElementBlock) {
  const MatrixBounds b = GetParam();
  const std::int32_t nrow = b.nrh - b.nrl + 1;
  const std::int32_t ncol = b.nch - b.ncl + 1;
  double** m = dmatrix(b.nrl, b.nrh, b.ncl, b.nch);
  ASSERT_NE(m, nullptr);

  // Pointer block: handle[nrl] is its element 1, so it starts at handle[nrl - 1].
  EXPECT_GE(malloc_usable_size(&m[b.nrl - 1]),
            static_cast<std::size_t>(nrow + 1) * sizeof(double*));
  // Element block: [nrl][ncl] is its element 1, so it starts one element before.
  double* elements = &m[b.nrl][b.ncl - 1];
  EXPECT_GE(malloc_usable_size(elements),
            (static_cast<std::size_t>(nrow) * static_cast<std::size_t>(ncol) + 1) * sizeof(double));

  for (std::int32_t i = b.nrl; i <= b.nrh; ++i) {
    for (std::int32_t j = b.ncl; j <= b.nch; ++j) {
      const std::ptrdiff_t expected = 1 + (i - b.nrl) * ncol + (j - b.ncl);
      EXPECT_EQ(&m[i][j] - elements, expected) << "[" << i << "][" << j << "]";
      m[i][j] = 100.0 * i + j;
    }
  }
  for (std::int32_t i = b.nrl; i <= b.nrh; ++i)
    for (std::int32_t j = b.ncl; j <= b.nch; ++j) EXPECT_EQ(m[i][j], 100.0 * i + j);
  free_dmatrix(m, b.nrl, b.nrh, b.ncl, b.nch);
}

INSTANTIATE_TEST_SUITE_P(Bounds, NrutilMatrix,
                         ::testing::Values(MatrixBounds{1, 2, 1, 2},  // the minimiser's shape
                                           MatrixBounds{1, 3, 1, 4},  // rows and columns differ
                                           MatrixBounds{1, 4, 1, 1}, MatrixBounds{1, 1, 1, 5},
                                           MatrixBounds{0, 2, 0, 3}));  // zero-based bounds

// ---------------------------------------------------------------------------------------------
// Single-precision maximum and square

struct FltmaxCase {
  const char* what;
  double a, b;
  double expected;
};
void PrintTo(const FltmaxCase& c, std::ostream* os) { *os << c.what; }

class NrutilFltmax : public ::testing::TestWithParam<FltmaxCase> {};

TEST_P(NrutilFltmax, TakesTheLargerAfterRoundingToSingle) {
  const FltmaxCase c = GetParam();
  const double got = fltmax(c.a, c.b);
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(got)) << c.what << ": " << got;
  } else {
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NrutilFltmax,
    ::testing::Values(
        FltmaxCase{"0.1 against 0 is the single nearest 0.1", 0.1, 0.0, kSingleTenth},
        FltmaxCase{"operands swapped", 0.0, 0.1, kSingleTenth},
        FltmaxCase{"0.1 against 0.05", 0.1, 0.05, kSingleTenth},
        FltmaxCase{"below 1 gives 1", 0.5, 1.0, 1.0},
        FltmaxCase{"negative gives 1", -7.5, 1.0, 1.0},
        FltmaxCase{"above 1 in double, 1 in single", 1.0 + std::ldexp(1.0, -30), 1.0, 1.0},
        FltmaxCase{"one single ulp above 1", 1.0 + std::ldexp(1.0, -23), 1.0,
                   1.0 + std::ldexp(1.0, -23)},
        // Round to nearest, ties to even.
        FltmaxCase{"halfway above 1 rounds to 1", 1.0 + std::ldexp(1.0, -24), 0.0, 1.0},
        FltmaxCase{"halfway above 1 + ulp rounds up to even", 1.0 + 3 * std::ldexp(1.0, -24), 0.0,
                   1.0 + std::ldexp(1.0, -22)},
        FltmaxCase{"just past halfway rounds up", 1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -40),
                   0.0, 1.0 + std::ldexp(1.0, -23)},
        FltmaxCase{"beyond the single range rounds to infinity", 1e300, 0.0, kInf},
        // A tie returns the second operand, which shows with zeros of opposite sign.
        FltmaxCase{"tie +0 against -0 gives -0", 0.0, -0.0, -0.0},
        FltmaxCase{"tie -0 against +0 gives +0", -0.0, 0.0, 0.0},
        FltmaxCase{"NaN first gives the second rounded", kNaN, 0.1, kSingleTenth},
        FltmaxCase{"NaN second gives NaN", 0.1, kNaN, kNaN}));

struct FltsqrCase {
  const char* what;
  double a;
  double expected;
};
void PrintTo(const FltsqrCase& c, std::ostream* os) { *os << c.what; }

class NrutilFltsqr : public ::testing::TestWithParam<FltsqrCase> {};

TEST_P(NrutilFltsqr, SquaresTheSingleRoundingInDouble) {
  const FltsqrCase c = GetParam();
  const double got = fltsqr(c.a);
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(got)) << c.what;
  } else {
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NrutilFltsqr,
    ::testing::Values(
        // 13421773^2 = 180143990463529 (48 bits, exact in double) times 2^-54.
        FltsqrCase{"0.1", 0.1, std::ldexp(180143990463529.0, -54)}, FltsqrCase{"-3", -3.0, 9.0},
        FltsqrCase{"rounded to 1 before squaring", 1.0 + std::ldexp(1.0, -30), 1.0},
        FltsqrCase{"(1 + 2^-23)^2 keeps every bit", 1.0 + std::ldexp(1.0, -23),
                   1.0 + std::ldexp(1.0, -22) + std::ldexp(1.0, -46)},
        // Squares that a single-precision product would overflow or flush to zero.
        FltsqrCase{"2^70 squared in double", std::ldexp(1.0, 70), std::ldexp(1.0, 140)},
        FltsqrCase{"2^-100 squared in double", std::ldexp(1.0, -100), std::ldexp(1.0, -200)},
        FltsqrCase{"NaN", kNaN, kNaN}));

}  // namespace

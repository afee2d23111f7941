// Haebara and Stocking-Lord criteria over mixed-format items, with their gradients.
#include "link/fit/MixedCriteria.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "Numeric/IRT_scaling/CarriedTerms.h"
#include "Numeric/IRT_scaling/PointWorkers.h"
#include "link/Names.h"
#include "link/models/ItemModels.h"

namespace qz {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sums of one block of points: the criterion sum_m W_m s_m and the gradient sums
// G1 = sum_m W_m g_m and G2 = sum_m W_m g_m r_m, with s_m the squared gaps at point m, g_m the gaps
// times the carried curve's derivatives at its abscissa, and r_m the factor of dx/dA: v on the old
// scale (dv/dA = -v / A), the point t itself on the new scale (du/dA = t).
struct BlockSums {
  double criterion = 0.0;
  double first = 0.0;   // G1
  double second = 0.0;  // G2
};

bool UsesOld(Direction direction) { return direction != Direction::newScale; }
bool UsesNew(Direction direction) { return direction != Direction::oldScale; }

std::int32_t BlocksOf(std::size_t points) {
  return static_cast<std::int32_t>((points + kMixedPointsPerBlock - 1) / kMixedPointsPerBlock);
}

bool AllFinite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Why item `row` of one form cannot be read, or empty.
std::string ItemFailure(const Item& item, std::size_t row, const char* form) {
  const std::string where =
      std::string(form) + " form's common item " + std::to_string(row + 1) + " (" + item.name + ")";
  const bool polytomous = IsPolytomousModel(item.model);
  if (polytomous && item.steps.empty()) return where + " is polytomous without step parameters";
  if (!polytomous && !item.steps.empty()) return where + " is dichotomous but has steps";
  if (!std::isfinite(item.a) || !std::isfinite(item.b) || !std::isfinite(item.c) ||
      !AllFinite(item.steps)) {
    return where + " has a parameter that is not finite";
  }
  return {};
}

std::string ItemsFailure(const std::vector<Item>& newCommon, const std::vector<Item>& oldCommon) {
  if (newCommon.size() != oldCommon.size()) {
    return "the forms have " + std::to_string(newCommon.size()) + " and " +
           std::to_string(oldCommon.size()) + " common items";
  }
  if (newCommon.empty()) return "there are no common items";
  for (std::size_t i = 0; i < newCommon.size(); ++i) {
    std::string failure = ItemFailure(newCommon[i], i, "the new");
    if (failure.empty()) failure = ItemFailure(oldCommon[i], i, "the old");
    if (!failure.empty()) return failure;
    if (newCommon[i].model != oldCommon[i].model ||
        CategoryCount(newCommon[i]) != CategoryCount(oldCommon[i])) {
      return "common item " + std::to_string(i + 1) + " is " + ModelWord(newCommon[i].model) +
             " with " + std::to_string(CategoryCount(newCommon[i])) +
             " categories on the new form" + " but " + ModelWord(oldCommon[i].model) + " with " +
             std::to_string(CategoryCount(oldCommon[i])) + " on the old";
    }
  }
  return {};
}

double WeightSum(const PointSet& scale) {
  double sum = 0.0;
  for (const double w : scale.weights) sum += w;
  return sum;
}

std::string ScaleFailure(const PointSet& scale, const char* name, bool perScaleWeights) {
  if (scale.points.empty()) return std::string("no points on the ") + name + " scale";
  if (scale.weights.size() != scale.points.size()) {
    return std::string("the ") + name + " scale has " + std::to_string(scale.points.size()) +
           " points but " + std::to_string(scale.weights.size()) + " weights";
  }
  if (!AllFinite(scale.points) || !AllFinite(scale.weights)) {
    return std::string("a point or weight of the ") + name + " scale is not finite";
  }
  if (perScaleWeights && !(std::isfinite(WeightSum(scale)) && WeightSum(scale) != 0.0)) {
    return std::string("the weights of the ") + name +
           " scale sum to 0 (or do not add up), and per-scale weights divide by their sum";
  }
  return {};
}

// Total Haebara columns and the largest category count of a form.
struct FormShape {
  std::size_t columns = 0;
  std::size_t largestK = 0;
};
FormShape ShapeOf(const std::vector<Item>& items) {
  FormShape shape;
  for (const Item& item : items) {
    shape.columns += static_cast<std::size_t>(HaebaraColumns(item));
    shape.largestK = std::max(shape.largestK, static_cast<std::size_t>(CategoryCount(item)));
  }
  return shape;
}

// Per-range scratch: one item's categories and derivatives, and a form's columns.
struct Scratch {
  explicit Scratch(const FormShape& shape)
      : storage(2 * shape.largestK + shape.columns),
        p(storage.data()),
        dp(p + shape.largestK),
        columns(dp + shape.largestK) {}
  std::vector<double> storage;
  double* p;
  double* dp;
  double* columns;
};

// A range's scratch, or null when it cannot be had.
std::unique_ptr<Scratch> ScratchOf(const FormShape& shape) {
  try {
    return std::make_unique<Scratch>(shape);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// out[0 .. columns-1]: every item's Haebara columns at theta, item by item.
void FormColumns(const std::vector<Item>& items, double theta, double D, double* out,
                 double* categories) {
  for (const Item& item : items) {
    CategoryProbabilities(item, theta, D, categories, nullptr);
    const std::int32_t k = CategoryCount(item);
    for (std::int32_t j = k - HaebaraColumns(item); j < k; ++j) *out++ = categories[j];
  }
}

// sum_i E_i(theta): the expected-score curve of a form.
double FormScore(const std::vector<Item>& items, double theta, double D) {
  double sum = 0.0;
  for (const Item& item : items) sum += ExpectedScore(item, theta, D).score;
  return sum;
}

}  // namespace

std::string MixedProblemFailure(Method method, const MixedProblem& problem) {
  if (method != Method::haebara && method != Method::stockingLord) {
    return "not a characteristic-curve method";
  }
  if (problem.newCommon == nullptr || problem.oldCommon == nullptr) return "no item lists";
  std::string failure = ItemsFailure(*problem.newCommon, *problem.oldCommon);
  if (!failure.empty()) return failure;
  if (!std::isfinite(problem.D) || problem.D == 0.0) {
    return "the scaling constant D is 0 or not finite";
  }
  if (UsesOld(problem.direction)) {
    failure = ScaleFailure(problem.oldScale, "old", problem.perScaleWeights);
    if (!failure.empty()) return failure;
  }
  if (UsesNew(problem.direction)) {
    failure = ScaleFailure(problem.newScale, "new", problem.perScaleWeights);
  }
  return failure;
}

// One scale's half of the criterion. The "fixed" form is the one read at the scale's own points
// (old items on the old scale, new items on the new); the "carried" form is read at the moved
// abscissa x (v = (theta - B) / A on the old scale, u = A t + B on the new).
struct ScaleHalf {
  bool used = false;
  bool oldScale = true;
  const PointSet* points = nullptr;
  const std::vector<Item>* fixedItems = nullptr;
  const std::vector<Item>* carriedItems = nullptr;
  std::vector<double> fixed;  // Haebara: columns per point (when kept); Stocking-Lord: TCC
  double divisor = 1.0;       // 1, sum W, or columns x sum W
  std::int32_t firstBlock = 0;
  std::int32_t blocks = 0;
};

struct MixedEvaluator::State {
  Method method = Method::haebara;
  MixedProblem problem;
  std::string failure;
  FormShape shape;
  bool keepsFixed = false;
  ScaleHalf oldHalf, newHalf;
  std::vector<BlockSums> blockSums;  // one per block, old scale's first
  std::unique_ptr<PointWorkers> ownWorkers;
  PointWorkers* workers = nullptr;
  // The last evaluation, returned again at bit-for-bit the same coefficients.
  bool evaluated = false;
  double at[2] = {0.0, 0.0};  // slope, intercept
  double criterion = 0.0, gradientIntercept = 0.0, gradientSlope = 0.0;

  bool haebara() const { return method == Method::haebara; }

  // The carried form's abscissa at point theta of `half`.
  static double Abscissa(const ScaleHalf& half, double theta, double slope, double intercept) {
    return half.oldScale ? (theta - intercept) / slope : slope * theta + intercept;
  }

  // Sizes the fixed terms of each used half: Haebara's column probabilities, when kept, or
  // Stocking-Lord's expected scores. Haebara's that cannot be had are not kept: its evaluations
  // compute them, with the same bits.
  void SizeFixedTerms() {
    for (ScaleHalf* half : {&oldHalf, &newHalf}) {
      if (!half->used || (haebara() && !keepsFixed)) continue;
      const std::size_t n = half->points->points.size();
      try {
        half->fixed.resize(haebara() ? n * shape.columns : n);
      } catch (const std::bad_alloc&) {
        if (!haebara()) throw;
        keepsFixed = false;
        for (ScaleHalf* sized : {&oldHalf, &newHalf}) std::vector<double>().swap(sized->fixed);
        return;
      }
    }
  }

  // Fills the fixed terms of points [begin, end) of `half`.
  void FixPoints(ScaleHalf& half, std::int32_t begin, std::int32_t end, Scratch& scratch) const {
    const double D = problem.D;
    for (std::int32_t m = begin; m < end; ++m) {
      const double theta = half.points->points[static_cast<std::size_t>(m)];
      if (haebara()) {
        FormColumns(*half.fixedItems, theta, D, half.fixed.data() + shape.columns * m, scratch.p);
      } else {
        half.fixed[static_cast<std::size_t>(m)] = FormScore(*half.fixedItems, theta, D);
      }
    }
  }

  // Haebara at one point: s = sum_cols d^2 and g = sum_cols d dP/dx with
  // d = P_col(fixed) - P_col(carried at x).
  void HaebaraPoint(const ScaleHalf& half, const double* fixedColumns, double x, double& s,
                    double& g, Scratch& scratch) const {
    std::size_t col = 0;
    for (const Item& item : *half.carriedItems) {
      CategoryProbabilities(item, x, problem.D, scratch.p, scratch.dp);
      const std::int32_t k = CategoryCount(item);
      for (std::int32_t j = k - HaebaraColumns(item); j < k; ++j) {
        const double d = fixedColumns[col++] - scratch.p[j];
        s += d * d;
        g += d * scratch.dp[j];
      }
    }
  }

  // Stocking-Lord at one point: d = TCC_fixed - TCC_carried(x), s = d^2, g = d dTCC_carried/dx.
  void StockingPoint(const ScaleHalf& half, double fixedScore, double x, double& s,
                     double& g) const {
    double score = 0.0;
    double slope = 0.0;
    for (const Item& item : *half.carriedItems) {
      const ScoreAt at = ExpectedScore(item, x, problem.D);
      score += at.score;
      slope += at.slope;
    }
    const double d = fixedScore - score;
    s = d * d;
    g = d * slope;
  }

  // The sums of block `block` of `half` at (slope, intercept).
  BlockSums Block(const ScaleHalf& half, std::int32_t block, double slope, double intercept,
                  Scratch& scratch) const {
    const std::size_t n = half.points->points.size();
    const std::size_t begin = static_cast<std::size_t>(block) * kMixedPointsPerBlock;
    const std::size_t end = std::min(n, begin + kMixedPointsPerBlock);
    BlockSums sums;
    for (std::size_t m = begin; m < end; ++m) {
      const double theta = half.points->points[m];
      const double w = half.points->weights[m];
      const double x = Abscissa(half, theta, slope, intercept);
      double s = 0.0;
      double g = 0.0;
      if (!haebara()) {
        StockingPoint(half, half.fixed[m], x, s, g);
      } else if (keepsFixed) {
        HaebaraPoint(half, half.fixed.data() + shape.columns * m, x, s, g, scratch);
      } else {
        FormColumns(*half.fixedItems, theta, problem.D, scratch.columns, scratch.p);
        HaebaraPoint(half, scratch.columns, x, s, g, scratch);
      }
      sums.criterion += w * s;
      sums.first += w * g;
      sums.second += (w * g) * (half.oldScale ? x : theta);
    }
    return sums;
  }

  // The sums of blocks [begin, end) of both halves, into blockSums; NaN sums when the range's
  // scratch cannot be had (the body of a point run must not throw).
  void Blocks(std::int32_t begin, std::int32_t end, double slope, double intercept) {
    std::unique_ptr<Scratch> scratch = ScratchOf(shape);
    for (std::int32_t b = begin; b < end; ++b) {
      if (!scratch) {
        blockSums[static_cast<std::size_t>(b)] = {kNaN, kNaN, kNaN};
        continue;
      }
      const bool inOld = oldHalf.used && b < oldHalf.firstBlock + oldHalf.blocks;
      const ScaleHalf& half = inOld ? oldHalf : newHalf;
      blockSums[static_cast<std::size_t>(b)] =
          Block(half, b - half.firstBlock, slope, intercept, *scratch);
    }
  }

  // Adds a half's blocks in block order and turns them into its criterion and gradient, each
  // divided by the half's divisor (the carried curve enters the gap with a minus sign):
  //   old scale, x = v = (theta - B) / A:  dF/dB = 2 G1 / A,  dF/dA = 2 G2 / A
  //   new scale, x = u = A t + B:          dF/dB = -2 G1,     dF/dA = -2 G2
  void AddHalf(const ScaleHalf& half, double slope, double& F, double& gB, double& gA) const {
    if (!half.used) return;
    BlockSums total;
    for (std::int32_t b = half.firstBlock; b < half.firstBlock + half.blocks; ++b) {
      const BlockSums& sums = blockSums[static_cast<std::size_t>(b)];
      total.criterion += sums.criterion;
      total.first += sums.first;
      total.second += sums.second;
    }
    const double factor = half.oldScale ? 2.0 / slope : -2.0;
    F += total.criterion / half.divisor;
    gB += factor * total.first / half.divisor;
    gA += factor * total.second / half.divisor;
  }
};

MixedEvaluator::MixedEvaluator(Method method, const MixedProblem& problem,
                               const MixedRunOptions& options)
    : state_(new State) {
  State& s = *state_;
  s.method = method;
  s.problem = problem;
  s.failure = MixedProblemFailure(method, problem);
  if (!s.failure.empty()) return;
  s.shape = ShapeOf(*problem.oldCommon);
  const struct {
    ScaleHalf& half;
    bool oldScale;
    const PointSet& points;
    const std::vector<Item>& fixedItems;
    const std::vector<Item>& carriedItems;
  } halves[] = {{s.oldHalf, true, s.problem.oldScale, *problem.oldCommon, *problem.newCommon},
                {s.newHalf, false, s.problem.newScale, *problem.newCommon, *problem.oldCommon}};
  std::size_t allPoints = 0;
  std::int32_t blocks = 0;
  for (const auto& h : halves) {
    h.half.used = h.oldScale ? UsesOld(problem.direction) : UsesNew(problem.direction);
    if (!h.half.used) continue;
    h.half.oldScale = h.oldScale;
    h.half.points = &h.points;
    h.half.fixedItems = &h.fixedItems;
    h.half.carriedItems = &h.carriedItems;
    h.half.firstBlock = blocks;
    h.half.blocks = BlocksOf(h.points.points.size());
    blocks += h.half.blocks;
    allPoints += h.points.points.size();
    if (problem.perScaleWeights) {
      const double columns = s.haebara() ? static_cast<double>(s.shape.columns) : 1.0;
      h.half.divisor = columns * WeightSum(h.points);
    }
  }
  s.blockSums.resize(static_cast<std::size_t>(blocks));
  // points x columns x 8 bytes within the budget (columns >= 1: there are items)
  const std::uint64_t pointBytes = static_cast<std::uint64_t>(allPoints) * 2 * sizeof(double);
  const std::size_t budget = KeptBudget(options.fixedBudgetBytes, pointBytes);
  s.keepsFixed = s.haebara() && allPoints <= budget / sizeof(double) / s.shape.columns;
  const std::int64_t itemPoints =
      static_cast<std::int64_t>(allPoints) * static_cast<std::int64_t>(s.shape.columns);
  s.workers = FitWorkers(options.workers, options.threads, itemPoints, s.ownWorkers);
  s.SizeFixedTerms();
  for (ScaleHalf* half : {&s.oldHalf, &s.newHalf}) {
    if (!half->used || (s.haebara() && !s.keepsFixed)) continue;
    const std::size_t n = half->points->points.size();
    ForPointRanges(s.workers, static_cast<std::int32_t>(n),
                   static_cast<std::int64_t>(s.shape.columns),
                   [&s, half](std::int32_t begin, std::int32_t end) {
                     const std::unique_ptr<Scratch> scratch = ScratchOf(s.shape);
                     if (scratch) {
                       s.FixPoints(*half, begin, end, *scratch);
                     } else {
                       const std::size_t perPoint = s.haebara() ? s.shape.columns : 1;
                       std::fill(half->fixed.begin() + perPoint * begin,
                                 half->fixed.begin() + perPoint * end, kNaN);
                     }
                   });
  }
}

MixedEvaluator::~MixedEvaluator() = default;

const std::string& MixedEvaluator::failure() const { return state_->failure; }

bool MixedEvaluator::KeepsFixedTerms() const { return state_->keepsFixed; }

double MixedEvaluator::Evaluate(double slope, double intercept, double* gradientIntercept,
                                double* gradientSlope) {
  State& s = *state_;
  const double at[2] = {slope, intercept};
  if (!s.failure.empty()) {
    s.criterion = s.gradientIntercept = s.gradientSlope = kNaN;
  } else if (!(s.evaluated && std::memcmp(at, s.at, sizeof at) == 0)) {
    const std::int64_t perBlock = static_cast<std::int64_t>(kMixedPointsPerBlock) *
                                  static_cast<std::int64_t>(s.shape.columns);
    ForPointRanges(s.workers, static_cast<std::int32_t>(s.blockSums.size()), perBlock,
                   [&s, slope, intercept](std::int32_t begin, std::int32_t end) {
                     s.Blocks(begin, end, slope, intercept);
                   });
    double F = 0.0, gB = 0.0, gA = 0.0;
    s.AddHalf(s.oldHalf, slope, F, gB, gA);
    s.AddHalf(s.newHalf, slope, F, gB, gA);
    s.evaluated = true;
    s.at[0] = slope;
    s.at[1] = intercept;
    s.criterion = F;
    s.gradientIntercept = gB;
    s.gradientSlope = gA;
  }
  if (gradientIntercept != nullptr) *gradientIntercept = s.gradientIntercept;
  if (gradientSlope != nullptr) *gradientSlope = s.gradientSlope;
  return s.criterion;
}

double MixedCriterion(Method method, const MixedProblem& problem, double slope, double intercept,
                      double* gradientIntercept, double* gradientSlope,
                      const MixedRunOptions& options) {
  MixedEvaluator evaluator(method, problem, options);
  return evaluator.Evaluate(slope, intercept, gradientIntercept, gradientSlope);
}

}  // namespace qz

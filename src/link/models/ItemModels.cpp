// Category response functions of the dichotomous, graded-response and partial-credit models.
#include "link/models/ItemModels.h"

#include <cmath>
#include <cstddef>

namespace qz {
namespace {

// The logistic sigma(z) = 1 / (1 + exp(-z)) and its complement 1 - sigma(z) = sigma(-z), both
// from the one exponential e = exp(-|z|) <= 1, so that neither overflows nor loses the small one
// to cancellation.
struct Logistic {
  double p = 0.0;  // sigma(z)
  double q = 0.0;  // 1 - sigma(z)
};

Logistic LogisticOf(double z) {
  if (z >= 0.0) {
    const double e = std::exp(-z);
    return {1.0 / (1.0 + e), e / (1.0 + e)};
  }
  const double e = std::exp(z);
  return {e / (1.0 + e), 1.0 / (1.0 + e)};
}

// P = c + (1 - c) sigma(D a (theta - b)), dP/dtheta = (1 - c) D a sigma (1 - sigma).
void DichotomousCategories(const Item& item, double theta, double D, double* p, double* dp) {
  const double c = DichotomousC(item);
  const double Da = D * item.a;
  const Logistic l = LogisticOf(Da * (theta - DichotomousB(item)));
  p[0] = (1.0 - c) * l.q;
  p[1] = c + (1.0 - c) * l.p;
  if (dp == nullptr) return;
  dp[1] = (1.0 - c) * Da * (l.p * l.q);
  dp[0] = -dp[1];
}

// P_j = P*_j - P*_(j+1) with P*_j = sigma(D a (theta - b_j)); where both cumulative curves are
// above 1/2 the difference of their complements, Q*_(j+1) - Q*_j, keeps the digits.
double CumulativeDifference(const Logistic& upper, const Logistic& next) {
  if (next.p >= 0.5) return next.q - upper.q;
  return upper.p - next.p;
}

// GRM, k >= 3: P_0 = 1 - P*_1, P_j = P*_j - P*_(j+1), P_(k-1) = P*_(k-1); the derivatives from
// dP*_j/dtheta = D a P*_j (1 - P*_j).
void GradedCategories(const Item& item, double theta, double D, double* p, double* dp) {
  const double Da = D * item.a;
  const std::size_t steps = item.steps.size();
  Logistic upper = LogisticOf(Da * (theta - item.steps[0]));
  double upperSlope = Da * (upper.p * upper.q);
  p[0] = upper.q;
  if (dp != nullptr) dp[0] = -upperSlope;
  for (std::size_t j = 1; j < steps; ++j) {
    const Logistic next = LogisticOf(Da * (theta - item.steps[j]));
    const double nextSlope = Da * (next.p * next.q);
    p[j] = CumulativeDifference(upper, next);
    if (dp != nullptr) dp[j] = upperSlope - nextSlope;
    upper = next;
    upperSlope = nextSlope;
  }
  p[steps] = upper.p;
  if (dp != nullptr) dp[steps] = upperSlope;
}

// z_h = sum_{v <= h} D a (theta - b_v), z_0 = 0, into z[0 .. k-1]; returns the index of the
// largest.
std::size_t PartialCreditExponents(const Item& item, double theta, double D, double* z) {
  const double Da = D * item.a;
  std::size_t largest = 0;
  z[0] = 0.0;
  for (std::size_t h = 1; h <= item.steps.size(); ++h) {
    z[h] = z[h - 1] + Da * (theta - item.steps[h - 1]);
    if (z[h] > z[largest]) largest = h;
  }
  return largest;
}

// GPCM and PCM, k >= 3: P_h = exp(z_h - z_max) / sum_l exp(z_l - z_max), and
// dP_h/dtheta = D a P_h (h - E), E = sum_l l P_l the expected score.
void PartialCreditCategories(const Item& item, double theta, double D, double* p, double* dp) {
  const std::size_t k = item.steps.size() + 1;
  const std::size_t largest = PartialCreditExponents(item, theta, D, p);
  const double top = p[largest];
  double sum = 0.0;
  for (std::size_t h = 0; h < k; ++h) {
    p[h] = h == largest ? 1.0 : std::exp(p[h] - top);
    sum += p[h];
  }
  double expected = 0.0;
  for (std::size_t h = 0; h < k; ++h) {
    p[h] /= sum;
    expected += static_cast<double>(h) * p[h];
  }
  if (dp == nullptr) return;
  const double Da = D * item.a;
  for (std::size_t h = 0; h < k; ++h) dp[h] = Da * p[h] * (static_cast<double>(h) - expected);
}

// GRM: E = sum_j P*_j and dE/dtheta = sum_j D a P*_j (1 - P*_j).
ScoreAt GradedScore(const Item& item, double theta, double D) {
  const double Da = D * item.a;
  ScoreAt at;
  for (const double b : item.steps) {
    const Logistic l = LogisticOf(Da * (theta - b));
    at.score += l.p;
    at.slope += Da * (l.p * l.q);
  }
  return at;
}

// GPCM and PCM without storing the categories: a first pass finds the largest z_h, a second adds
// up e_h = exp(z_h - z_max) with the moments of s = h - h_max about the largest category; then
// E = h_max + m1 and dE/dtheta = D a Var(h) = D a (m2 - m1^2), m_r = sum s^r e_h / sum e_h.
ScoreAt PartialCreditScore(const Item& item, double theta, double D) {
  const double Da = D * item.a;
  const std::size_t k = item.steps.size() + 1;
  double z = 0.0;
  double top = 0.0;
  std::size_t largest = 0;
  for (std::size_t h = 1; h < k; ++h) {
    z += Da * (theta - item.steps[h - 1]);
    if (z > top) {
      top = z;
      largest = h;
    }
  }
  double sum = 0.0;
  double first = 0.0;
  double second = 0.0;
  z = 0.0;
  for (std::size_t h = 0; h < k; ++h) {
    if (h > 0) z += Da * (theta - item.steps[h - 1]);
    const double e = h == largest ? 1.0 : std::exp(z - top);
    const double s = static_cast<double>(h) - static_cast<double>(largest);
    sum += e;
    first += s * e;
    second += s * s * e;
  }
  const double m1 = first / sum;
  const double variance = second / sum - m1 * m1;
  return {static_cast<double>(largest) + m1, Da * (variance > 0.0 ? variance : 0.0)};
}

}  // namespace

bool IsPolytomousModel(ItemModel model) {
  return model == ItemModel::grm || model == ItemModel::gpcm || model == ItemModel::pcm;
}

bool FixesSlope(ItemModel model) { return model == ItemModel::onePL || model == ItemModel::pcm; }

ItemModel FreeSlopeModel(ItemModel model) {
  if (model == ItemModel::onePL) return ItemModel::twoPL;
  return model == ItemModel::pcm ? ItemModel::gpcm : model;
}

std::int32_t CategoryCount(const Item& item) {
  if (!IsPolytomousModel(item.model)) return 2;
  return static_cast<std::int32_t>(item.steps.size()) + 1;
}

bool BehavesDichotomous(const Item& item) { return CategoryCount(item) == 2; }

double DichotomousB(const Item& item) {
  return IsPolytomousModel(item.model) && !item.steps.empty() ? item.steps.front() : item.b;
}

double DichotomousC(const Item& item) { return IsPolytomousModel(item.model) ? 0.0 : item.c; }

std::int32_t HaebaraColumns(const Item& item) {
  return BehavesDichotomous(item) ? 1 : CategoryCount(item);
}

void CategoryProbabilities(const Item& item, double theta, double D, double* p, double* dp) {
  if (BehavesDichotomous(item)) {
    DichotomousCategories(item, theta, D, p, dp);
  } else if (item.model == ItemModel::grm) {
    GradedCategories(item, theta, D, p, dp);
  } else {
    PartialCreditCategories(item, theta, D, p, dp);
  }
}

ScoreAt ExpectedScore(const Item& item, double theta, double D) {
  if (BehavesDichotomous(item)) {
    double p[2];
    double dp[2];
    DichotomousCategories(item, theta, D, p, dp);
    return {p[1], dp[1]};
  }
  if (item.model == ItemModel::grm) return GradedScore(item, theta, D);
  return PartialCreditScore(item, theta, D);
}

}  // namespace qz

// What both characteristic-curve criteria keep between the evaluations of one fit: the
// coefficients their stored terms were carried to, compared bit for bit, so that an evaluation or
// a gradient at the same coefficients reuses the terms instead of computing them again; the owner
// of their per-fit storage block; and the budget that bounds that block.
//
// The budget: a fit keeps at most KeptBudget bytes, whatever its number of points. The per-item,
// per-point terms (the exponentials or differences a gradient reuses, Haebara's fixed
// probabilities) are kept for the first points that fit in it; the other points are evaluated in
// blocks of BlockPoints points whose per-point results are added in point order as they come, and
// a gradient there computes its terms afresh, unless the criterion evaluation at its coefficients
// computed them with its own (each criterion does so while its running sum stays within the
// criterion at the minimiser's iterate). The operations and their order are those of the kept
// evaluation, so every budget gives the same bits. When no storage can be had, the blocks live on
// the evaluating thread's stack and nothing is kept at all.
//
// Module state: none.
#ifndef QZ_NUMERIC_IRT_SCALING_CARRIEDTERMS_H
#define QZ_NUMERIC_IRT_SCALING_CARRIEDTERMS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

// The default budget of one fit's storage: the larger of this and the bytes of the ability points
// and weights the fit sums over. 48 MiB holds every term of 40 items on 37,900 points (Haebara)
// or 143,000 (Stocking-Lord), of 160 items on 9,700 points (Haebara); a job whose tables are
// larger keeps at most as much again as its tables.
constexpr std::size_t kKeptBytesFloor = std::size_t{48} << 20;
// Item·points of one block of points evaluated without keeping their terms: enough for every
// helper thread to take a share (PointWorkers: kMinItemPointsPerThread each, kRangesPerThread
// ranges), small enough that the block's per-point results stay in the cache.
constexpr std::int64_t kBlockItemPoints = std::int64_t{1} << 19;
// Points of a block, at most (few items) and at least (many items).
constexpr std::int32_t kMaxBlockPoints = 65536;
constexpr std::int32_t kMinBlockPoints = 64;
// Points of the block taken on the evaluating thread's stack when the fit has no storage.
constexpr std::int32_t kStackBlockPoints = 1024;

// The budget of a fit whose options ask for `requested` bytes (0: the default) and whose ability
// tables take `tableBytes`.
inline std::size_t KeptBudget(std::size_t requested, std::uint64_t tableBytes) {
  if (requested != 0) return requested;
  const std::uint64_t floor = kKeptBytesFloor;
  return static_cast<std::size_t>(std::min<std::uint64_t>(std::max(floor, tableBytes), SIZE_MAX));
}

// Points of one block for a criterion with `itemPointsPerPoint` item·points per point: about
// kBlockItemPoints item·points, within [kMinBlockPoints, kMaxBlockPoints].
inline std::int32_t BlockPoints(std::int64_t itemPointsPerPoint) {
  const std::int64_t points = kBlockItemPoints / std::max<std::int64_t>(itemPointsPerPoint, 1);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(points, kMinBlockPoints), kMaxBlockPoints));
}

// Takes `count` pieces of `each` bytes from `remaining`; false, with nothing taken, when they do
// not all fit (no product is formed that could overflow).
inline bool TakeBytes(std::uint64_t count, std::uint64_t each, std::uint64_t& remaining) {
  if (each != 0 && count > remaining / each) return false;
  remaining -= count * each;
  return true;
}

// The most pieces of `each` bytes, up to `wanted`, that fit in `remaining`.
inline std::uint64_t PiecesThatFit(std::uint64_t wanted, std::uint64_t each,
                                   std::uint64_t remaining) {
  return each == 0 ? wanted : std::min(wanted, remaining / each);
}

// The coefficients (B, A) the stored terms belong to, and the criterion at the minimiser's iterate.
class CarriedCoefficients {
 public:
  // True when the stored terms were carried to exactly B, A.
  bool Hold(double B, double A) const {
    const double point[2] = {B, A};
    return carried_ && std::memcmp(point, at_, sizeof point) == 0;
  }
  // The terms are now carried to B, A; the gradient's terms are not yet.
  void Carry(double B, double A) {
    carried_ = true;
    gradientKept_ = false;
    at_[0] = B;
    at_[1] = A;
  }
  // The gradient's per-point terms belong to the carried coefficients too.
  bool GradientKept() const { return gradientKept_; }
  void KeepGradient() { gradientKept_ = true; }
  // A gradient was asked for where the criterion is `criterion`: the minimiser's iterate, whose
  // line search takes a trial only below it and asks the next gradient at the trial it takes.
  void GradientAskedAt(double criterion) { iterateCriterion_ = criterion; }
  // True while an evaluation whose criterion so far (a sum that only grows) is `running` may
  // still be the trial taken, so that computing its gradient with it is worth while; before the
  // first gradient, every evaluation may be.
  bool MayBeTaken(double running) const { return running <= iterateCriterion_; }

 private:
  bool carried_ = false;
  bool gradientKept_ = false;
  double at_[2] = {0.0, 0.0};  // B, A
  double iterateCriterion_ = std::numeric_limits<double>::infinity();
};

// Frees a block taken with std::malloc.
struct FreeDeleter {
  void operator()(double* block) const { std::free(block); }
};
using MallocBlock = std::unique_ptr<double, FreeDeleter>;

#endif  // QZ_NUMERIC_IRT_SCALING_CARRIEDTERMS_H

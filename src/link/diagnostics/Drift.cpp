// The drift screen and the rounds of re-linking without flagged items.
#include "link/diagnostics/Drift.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "link/diagnostics/Jackknife.h"
#include "link/diagnostics/RobustStatistics.h"
#include "link/fit/Link.h"
#include "link/models/ItemCurves.h"
#include "link/models/ItemModels.h"
#include "link/models/Transform.h"

namespace qz {
namespace {

bool MethodRan(const LinkResult& link, Method method) {
  return link.of(method).status == MethodStatus::ran;
}

// d = mean over j of (b_old,j - b_new*,j): for a dichotomous item b_old - b_new*, for any other
// the sum over its thresholds or steps divided by k - 1. Both items have one model and k.
double MeanBDifference(const Item& old, const Item& carried) {
  // Other items average over their steps. With old steps {-1.0, 0.5} and carried {-0.8, 0.1} the
  // differences are -0.2 and 0.4, giving 0.2 / 2 = 0.1. Shifts in opposite directions cancel here.
  if (BehavesDichotomous(old)) return DichotomousB(old) - DichotomousB(carried);
  double sum = 0.0;
  for (std::size_t j = 0; j < old.steps.size(); ++j) sum += old.steps[j] - carried.steps[j];
  return sum / static_cast<double>(old.steps.size());
}

// Returns positions in the list just screened, not whole-input indexes, in ascending order; the
// merge in ScreenDrift relies on both.
std::vector<std::int32_t> FlaggedPositions(const std::vector<ItemDrift>& items) {
  std::vector<std::int32_t> positions;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].flagged()) positions.push_back(static_cast<std::int32_t>(i));
  }
  return positions;
}

}  // namespace

PointSet DriftPoints(const LinkResult& link, Method method) {
  const MethodResult& own = link.of(method);
  // The choice rests on whether the fit stored points, not on which method it is.
  if (!own.oldScale.points.empty()) return own.oldScale;
  const MethodResult& stocking = link.of(Method::stockingLord);
  if (stocking.status == MethodStatus::ran && !stocking.oldScale.points.empty()) {
    return stocking.oldScale;
  }
  return DefaultQuadrature(link.settings.quadraturePoints);
}

// Expects a link in which options.method ran, since its slope and intercept are used unchecked,
// and one entry of `indexes` per link item.
std::vector<ItemDrift> ScreenItems(const LinkInput& input, const LinkResult& link,
                                   const DriftOptions& options,
                                   const std::vector<std::int32_t>& indexes) {
  const MethodResult& fit = link.of(options.method);
  const PointSet points = DriftPoints(link, options.method);
  const ItemList carried = TransformItems(input.newCommon, fit.slope, fit.intercept);
  std::vector<ItemDrift> items(input.linkItems.size());
  std::vector<double> bDifferences, logARatios;
  for (std::size_t i = 0; i < items.size(); ++i) {
    ItemDrift& item = items[i];
    item.index = indexes[i];
    item.name = input.linkItems[i].name;
    item.model = input.linkItems[i].model;
    item.categories = CategoryCount(input.linkItems[i]);
    item.old = input.linkItems[i];
    item.carried = carried[i];
    item.oldMeanB = MeanBValue(item.old);
    item.carriedMeanB = MeanBValue(item.carried);
    item.bDifference = MeanBDifference(item.old, item.carried);
    // Zero when the slopes agree, positive when the old one is larger: 1.2 against 1.0 gives about
    // 0.18.
    item.logARatio = std::log(item.old.a / item.carried.a);
    item.rmsd = WeightedCurveRmsd(item.old, item.carried, points, link.settings.D);
    bDifferences.push_back(item.bDifference);
    logARatios.push_back(item.logARatio);
  }
  // A second pass is needed because each z depends on the median and spread of all items.
  const std::vector<double> bZ = RobustZ(bDifferences);
  const std::vector<double> aZ = RobustZ(logARatios);
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].bZ = bZ[i];
    items[i].aZ = aZ[i];
    // NaN compares false: a statistic that cannot be computed flags nothing by itself
    items[i].flaggedB = std::fabs(bZ[i]) > options.zLimit;
    // The comparisons are strict, so a value exactly at its limit is not flagged.
    items[i].flaggedA = std::fabs(aZ[i]) > options.zLimit;
    items[i].flaggedRmsd = items[i].rmsd > options.rmsdLimit;
  }
  return items;
}

DriftResult ScreenDrift(const LinkInput& input, const Settings& settings, const LinkResult& full,
                        const DriftOptions& options, std::int32_t jobs,
                        const ProgressCallback& progress) {
  DriftResult result;
  result.options = options;
  // Leaves `ran` false and `rounds` empty, so callers must test `ran` before using rounds.front().
  if (!MethodRan(full, options.method)) {
    const MethodResult& method = full.of(options.method);
    result.reason = std::string("the drift method ") +
                    (method.status == MethodStatus::failed ? "failed: " : "did not run: ") +
                    method.reason;
    return result;
  }
  result.ran = true;
  std::vector<std::int32_t> kept;  // whole-input indexes of the items in the current link
  for (std::size_t i = 0; i < input.linkItems.size(); ++i) {
    kept.push_back(static_cast<std::int32_t>(i));
  }
  LinkInput current = input;
  LinkResult link = full;
  // At the top of each pass `current`, `kept` and `link` describe the same items in the same
  // order. The loop ends because every further pass has dropped at least one item.
  for (;;) {
    std::vector<ItemDrift> items = ScreenItems(current, link, options, kept);
    const std::vector<std::int32_t> flagged = FlaggedPositions(items);
    // Recorded before the stopping tests, so the last screen is kept even when its flagged items
    // are not dropped.
    result.rounds.push_back({link, items, DriftPoints(link, options.method)});
    if (progress) progress(result.rounds.size(), 0);
    if (!options.dropFlagged || flagged.empty()) break;
    // With 4 items kept and 2 flagged, 2 would remain, so the loop stops and the flagged items
    // stay linked and out of `dropped`.
    const std::int32_t remaining =
        static_cast<std::int32_t>(kept.size()) - static_cast<std::int32_t>(flagged.size());
    if (remaining < kMinimumDriftItems) {
      result.reason = "dropping the flagged items would leave fewer than 3 items";
      break;
    }
    std::vector<std::int32_t> nextKept;
    std::size_t f = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // Walks both ascending lists once. With kept {0, 2, 5, 7} and flagged {1, 3}, `dropped`
      // gains 2 and 7 and nextKept becomes {0, 5}.
      if (f < flagged.size() && flagged[f] == static_cast<std::int32_t>(i)) {
        result.dropped.push_back(kept[i]);
        ++f;
      } else {
        nextKept.push_back(kept[i]);
      }
    }
    // `flagged` holds positions in the present `current`, so both lists must be replaced together
    // before the next screen.
    current = WithoutCommonItems(current, flagged);
    kept = nextKept;
    link = LinkForms(current, settings, jobs);
    if (!MethodRan(link, options.method)) {
      result.reason = "the drift method failed after dropping items";
      // This last round has no items or points, while `ran` stays true and `dropped` already lists
      // the removed items; readers of rounds.back() must check its link's status.
      result.rounds.push_back({link, {}, {}});
      break;
    }
  }
  return result;
}

}  // namespace qz

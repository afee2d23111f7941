// Item parameter drift screen: after linking with one chosen method, each common item's new-form
// parameters are carried to the old scale and compared with the old form's, whatever its model:
//   d = the mean over the item's b-type values of b_old - b_new* (a dichotomous item: its one b;
//       a polytomous one: its k - 1 thresholds or steps), and the robust z of d,
//       (d - median) / (0.74 IQR);
//   l = log(a_old / a_new*), and its robust z;
//   the weighted RMSD between the item's old and carried expected-score curves over old-scale
//   points divided by its top score k - 1 (WeightedCurveRmsd, ItemCurves.h), so that one
//   rmsdLimit means the same for every model.
// Median and IQR are R's default quantile (type 7). An item is flagged when |z| of d or of l
// exceeds zLimit, or its RMSD exceeds rmsdLimit. With dropFlagged the flagged items are removed
// and the forms re-linked, round after round, until nothing more is flagged or fewer than 3 items
// would remain.
//
// The RMSD points: Stocking-Lord and Haebara use the old-scale points of their own fit
// (MethodResult::oldScale); the moment methods use the old-scale points Stocking-Lord used when it
// ran, and the default quadrature of Settings::quadraturePoints otherwise.
//
// Index base: zero-based; ItemDrift::index is the item's index in the whole input's link items.
// Module state: none.
#ifndef QZ_LINK_DRIFT_H
#define QZ_LINK_DRIFT_H

#include <cstdint>
#include <string>
#include <vector>

#include "link/LinkModel.h"
#include "link/ParallelRunner.h"

namespace qz {

constexpr double kDefaultDriftZ = 1.645;
constexpr double kDefaultDriftRmsd = 0.1;
// Re-linking stops before it would leave fewer items than this.
constexpr std::int32_t kMinimumDriftItems = 3;

struct DriftOptions {
  Method method = Method::stockingLord;
  double zLimit = kDefaultDriftZ;
  double rmsdLimit = kDefaultDriftRmsd;
  bool dropFlagged = false;
};

struct ItemDrift {
  std::int32_t index = 0;  // in the whole input's link items
  std::string name;
  ItemModel model = ItemModel::threePL;  // the old form's model of the item
  std::int32_t categories = 2;           // its k
  Item old;                              // the old form's parameters
  Item carried;  // the new form's, carried by the method's slope and intercept
  // The mean of the item's b-type values (MeanBValue, ItemCurves.h): its b when dichotomous.
  double oldMeanB = 0.0;
  double carriedMeanB = 0.0;
  double bDifference = 0.0;  // d = mean over the b-type values of b_old - b_new*
  double bZ = 0.0;
  double logARatio = 0.0;  // log(a_old / a_new*)
  double aZ = 0.0;
  double rmsd = 0.0;
  bool flaggedB = false;
  bool flaggedA = false;
  bool flaggedRmsd = false;
  bool flagged() const { return flaggedB || flaggedA || flaggedRmsd; }
};

// One screen: the link it was computed from and its items.
struct DriftRound {
  LinkResult link;
  std::vector<ItemDrift> items;
  PointSet rmsdPoints;  // the old-scale points the RMSDs are taken over
};

struct DriftResult {
  DriftOptions options;
  bool ran = false;                   // false: the chosen method did not run on the whole input
  std::string reason;                 // why not, or why re-linking stopped early
  std::vector<DriftRound> rounds;     // rounds.front() is the whole input; back() the final
  std::vector<std::int32_t> dropped;  // indexes of the items dropped, in the order dropped
};

// The points the RMSDs of `method` are taken over in `link` (see above).
PointSet DriftPoints(const LinkResult& link, Method method);

// The screen of `link`'s coefficients of `options.method` over `input`'s common items; `indexes`
// gives each common item's index in the whole input.
std::vector<ItemDrift> ScreenItems(const LinkInput& input, const LinkResult& link,
                                   const DriftOptions& options,
                                   const std::vector<std::int32_t>& indexes);

// The drift screen of `full` (LinkForms(input, settings)), re-linked as `options` asks, each
// re-link's fits sharing their points over `jobs` threads. Each round is one step of `progress`,
// whose total is 0: the number of rounds is not known ahead.
DriftResult ScreenDrift(const LinkInput& input, const Settings& settings, const LinkResult& full,
                        const DriftOptions& options, std::int32_t jobs = 1,
                        const ProgressCallback& progress = {});

}  // namespace qz

#endif  // QZ_LINK_DRIFT_H

// An equating run: carries the new form to the old scale with a linking method's coefficients and
// converts every new-form summed score to the old form by true-score equating
// (TrueScoreEquating.h), observed-score equating (ObservedScoreEquating.h) or both, after checking
// its inputs (EquatingChecks.h). Failures come back as values.
//
// Index base: zero-based (EquatingModel.h).
// Module state: none.
#ifndef QZ_LINK_EQUATING_H
#define QZ_LINK_EQUATING_H

#include <string>
#include <vector>

#include "link/LinkModel.h"
#include "link/equating/EquatingModel.h"

namespace qz {

// What an equating run reads besides the coefficients.
struct EquatingForms {
  std::string inputName;  // copied into the result
  std::string oldFormName;
  std::vector<Item> newItems;   // the whole new form, on the new scale
  std::vector<Item> oldItems;   // the whole old form, on the old scale
  std::vector<Item> linkItems;  // the link section's items, checked against oldItems
  double D = 1.7;               // scaling constant of the link's curves
  PointSet newGroup;            // new group, new scale (observed-score equating)
  PointSet oldGroup;            // old group, old scale
  EquatingGroup newGroupSource;
  EquatingGroup oldGroupSource;
};

// A group's points: the section's own (weights 1/N when it has none) when present, else
// `fallback`; `source` says which.
PointSet GroupPoints(const AbilitySection& section, const PointSet& fallback,
                     EquatingGroup& source);

// The forms of a linking input, linked into `link`, and its old form: the input's items and link
// items, its ability sections as the two groups (GroupPoints, the link's default quadrature
// standing in for an absent section), the link's D.
EquatingForms FormsOfInput(const LinkInput& input, const LinkResult& link,
                           const std::vector<Item>& oldItems, const std::string& oldFormName);

// The old-form score nearest to `equivalent` (halves up), within 0..nOld (the old form's top
// score).
std::int32_t RoundedScore(double equivalent, std::int32_t nOld);

struct EquatingOutcome {
  bool ok = false;
  std::string error;      // what is wrong, when !ok
  EquatingResult result;  // valid when ok
};

// Equates forms.newItems to forms.oldItems with theta_old = slope * theta_new + intercept,
// the coefficients of `method`.
EquatingOutcome EquateForms(const EquatingForms& forms, Method method, double slope,
                            double intercept, const EquatingSettings& settings);

}  // namespace qz

#endif  // QZ_LINK_EQUATING_H

// The linking error carried into the equated scores: the delete-one-common-item jackknife of an
// equating run. Each replicate of the coefficients' jackknife (Jackknife.h) whose fit of the
// chosen method ran carries the new form by its own A and B and equates again; the standard error
// of each score's equivalent is sqrt((n - 1)/n * sum_i (e_(i) - e_(.))^2) over the n replicates
// that equated. The items of both forms and the populations stay as they are.
//
// Index base: zero-based; element x stands for the new-form score x.
// Module state: none.
#ifndef QZ_LINK_EQUATINGJACKKNIFE_H
#define QZ_LINK_EQUATINGJACKKNIFE_H

#include <cstdint>
#include <string>
#include <vector>

#include "link/diagnostics/Jackknife.h"
#include "link/equating/Equating.h"
#include "link/equating/EquatingModel.h"

namespace qz {

// Fewer replicates give no standard error.
constexpr std::int32_t kMinimumEquatingReplicates = 2;

// The standard errors of EquateForms(forms, method, ..., settings) over the replicates of
// `jackknife`.
EquatingStandardErrors EquatingJackknife(const EquatingForms& forms,
                                         const JackknifeResult& jackknife, Method method,
                                         const EquatingSettings& settings);

}  // namespace qz

#endif  // QZ_LINK_EQUATINGJACKKNIFE_H

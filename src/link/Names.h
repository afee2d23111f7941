// The words the writers, the options and the R binding use for the result model's enumerations,
// in one place so that the text, JSON and CSV outputs, the command line and R agree.
//
// Module state: none.
#ifndef QZ_LINK_NAMES_H
#define QZ_LINK_NAMES_H

#include <string>

#include "link/LinkModel.h"

namespace qz {

// Key of a method in JSON and CSV: "stocking_lord", "haebara", "mean_mean", "mean_sigma".
const char* MethodKey(Method method);
// Name of a method for a person: "Stocking-Lord", "Haebara", "Mean/Mean", "Mean/Sigma".
const char* MethodTitle(Method method);
// "ran", "not_run", "failed".
const char* StatusWord(MethodStatus status);
// "none", "given", "sampled", "binned", "quadrature".
const char* PointSourceWord(PointSource source);
// "old", "new", "symmetric": the words of --direction and --sl-direction.
const char* DirectionWord(Direction direction);
// "3PL", "2PL", "1PL", "GRM", "GPCM", "PCM": the words of an item table's model column.
const char* ModelWord(ItemModel model);
// The model a word names, compared without regard to case ("grm", "Gpcm"); false for no model.
bool ModelOfWord(const std::string& word, ItemModel& model);
// "n" or "n-1": the words of --sd.
const char* DivisorWord(bool sdNm1);

// The methods in slot order, for loops over a result.
constexpr Method kMethods[kMethodCount] = {Method::stockingLord, Method::haebara, Method::meanMean,
                                           Method::meanSigma};

// True for Stocking-Lord and Haebara, whose results carry points, criterion and iterations.
bool IsCurveMethod(Method method);

}  // namespace qz

#endif  // QZ_LINK_NAMES_H

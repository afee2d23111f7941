/*
 * Maps enumerators to fixed words; a rule outside the switch gives "?", and a source other than
 * given reads as "quadrature".
 */
#include "qzlink/EquatingLabels.h"

namespace qz {

const char* TrueScoreRuleLabel(TrueScoreRule rule) {
  switch (rule) {
    case TrueScoreRule::chanceLinear:
      return "linear";
    case TrueScoreRule::root:
      return "curve";
    case TrueScoreRule::perfect:
      return "perfect";
  }
  return "?";
}

const char* GroupSourceLabel(PointSource source) {
  return source == PointSource::given ? "input" : "quadrature";
}

}  // namespace qz

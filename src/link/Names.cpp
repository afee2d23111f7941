#include "link/Names.h"

namespace qz {

const char* MethodKey(Method method) {
  switch (method) {
    case Method::stockingLord:
      return "stocking_lord";
    case Method::haebara:
      return "haebara";
    case Method::meanMean:
      return "mean_mean";
    case Method::meanSigma:
      return "mean_sigma";
  }
  return "";
}

const char* MethodTitle(Method method) {
  switch (method) {
    case Method::stockingLord:
      return "Stocking-Lord";
    case Method::haebara:
      return "Haebara";
    case Method::meanMean:
      return "Mean/Mean";
    case Method::meanSigma:
      return "Mean/Sigma";
  }
  return "";
}

const char* StatusWord(MethodStatus status) {
  switch (status) {
    case MethodStatus::ran:
      return "ran";
    case MethodStatus::notRun:
      return "not_run";
    case MethodStatus::failed:
      return "failed";
  }
  return "";
}

const char* PointSourceWord(PointSource source) {
  switch (source) {
    case PointSource::none:
      return "none";
    case PointSource::given:
      return "given";
    case PointSource::sampled:
      return "sampled";
    case PointSource::binned:
      return "binned";
    case PointSource::quadrature:
      return "quadrature";
  }
  return "";
}

const char* DirectionWord(Direction direction) {
  switch (direction) {
    case Direction::oldScale:
      return "old";
    case Direction::newScale:
      return "new";
    case Direction::symmetric:
      return "symmetric";
  }
  return "";
}

const char* DivisorWord(bool sdNm1) { return sdNm1 ? "n-1" : "n"; }

bool IsCurveMethod(Method method) {
  return method == Method::stockingLord || method == Method::haebara;
}

}  // namespace qz

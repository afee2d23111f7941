#include "link/Names.h"

#include <algorithm>
#include <cctype>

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

namespace {
constexpr ItemModel kModels[] = {ItemModel::threePL, ItemModel::twoPL, ItemModel::onePL,
                                 ItemModel::grm,     ItemModel::gpcm,  ItemModel::pcm};
}  // namespace

const char* ModelWord(ItemModel model) {
  switch (model) {
    case ItemModel::threePL:
      return "3PL";
    case ItemModel::twoPL:
      return "2PL";
    case ItemModel::onePL:
      return "1PL";
    case ItemModel::grm:
      return "GRM";
    case ItemModel::gpcm:
      return "GPCM";
    case ItemModel::pcm:
      return "PCM";
  }
  return "";
}

bool ModelOfWord(const std::string& word, ItemModel& model) {
  for (const ItemModel candidate : kModels) {
    const std::string name = ModelWord(candidate);
    const bool same = name.size() == word.size() &&
                      std::equal(name.begin(), name.end(), word.begin(), [](char x, char y) {
                        return std::toupper(static_cast<unsigned char>(x)) ==
                               std::toupper(static_cast<unsigned char>(y));
                      });
    if (same) {
      model = candidate;
      return true;
    }
  }
  return false;
}

const char* DivisorWord(bool sdNm1) { return sdNm1 ? "n-1" : "n"; }

bool IsCurveMethod(Method method) {
  return method == Method::stockingLord || method == Method::haebara;
}

}  // namespace qz

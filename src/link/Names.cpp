/*
 * Turns enumeration values and a few flags into fixed words, and some of those words back into
 * values. The words are string literals, so the returned pointers stay valid for the whole run and
 * nobody frees them; a value that matches no case of a switch falls through to the return after
 * it. Reading keeps no second word list: ValueOfWord walks an array of values and compares the
 * input with what the writing function returns for each, so a word changed there changes what is
 * accepted too. There is no mutable state and no required order of calls.
 */
#include "link/Names.h"

#include <algorithm>
#include <cctype>

namespace qz {

// These long words are for output only: MethodOfCode searches the words of MethodCode, so
// "haebara" is not read back while "hb" is.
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

// Differs from StatusWord only for notRun, which has a space here and an underscore there.
const char* StatusTitle(MethodStatus status) {
  switch (status) {
    case MethodStatus::ran:
      return "ran";
    case MethodStatus::notRun:
      return "not run";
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

// DirectionOfWord reads through this function, so the words must stay distinct even when case is
// ignored, or the earlier entry of kDirections would win.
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

// The models ModelOfWord can find. A model added to ModelWord but not here would be written yet
// never read back, and no compiler warning would tell.
constexpr ItemModel kModels[] = {ItemModel::threePL, ItemModel::twoPL, ItemModel::onePL,
                                 ItemModel::grm,     ItemModel::gpcm,  ItemModel::pcm};
// Searched by DirectionOfWord; a new direction needs an entry here as well as a case in
// DirectionWord.
constexpr Direction kDirections[] = {Direction::oldScale, Direction::newScale,
                                     Direction::symmetric};

// Whole words only, with no trimming or prefixes: "gpc" and "gpcm " both differ from "GPCM" by
// their length alone. The size test must come first, because std::equal is given no end for `word`
// and would read past a shorter one.
bool SameWord(const std::string& word, const char* name) {
  const std::string text = name;
  return text.size() == word.size() &&
         std::equal(text.begin(), text.end(), word.begin(), [](char x, char y) {
           // The casts are needed because std::toupper is undefined for negative values other than
           // EOF, which a plain char can hold for bytes outside ASCII.
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The value among `values` whose word (by `wordOf`) is `word`.
template <typename Value, std::size_t N>
bool ValueOfWord(const std::string& word, const Value (&values)[N], const char* (*wordOf)(Value),
                 Value& value) {
  // The first match in array order wins. `value` is assigned only on a match, so a caller can
  // preset a default and keep it when the result is false.
  for (const Value candidate : values) {
    if (!SameWord(word, wordOf(candidate))) continue;
    value = candidate;
    return true;
  }
  return false;
}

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

// For "Gpcm" the first four candidates, "3PL" to "GRM", fail on length; the fifth, "GPCM", matches
// and sets `model` to gpcm.
bool ModelOfWord(const std::string& word, ItemModel& model) {
  return ValueOfWord(word, kModels, ModelWord, model);
}

// MethodOfCode reads through these codes, so they are input as well as output.
const char* MethodCode(Method method) {
  switch (method) {
    case Method::stockingLord:
      return "sl";
    case Method::haebara:
      return "hb";
    case Method::meanMean:
      return "mm";
    case Method::meanSigma:
      return "ms";
  }
  return "";
}

// The word for root is "curve", not the enumerator's name, and the fallback is "?" where most
// functions here return an empty string.
const char* TrueScoreRuleWord(TrueScoreRule rule) {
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

const char* EquatingWord(bool observedScore) {
  return observedScore ? "observed-score" : "true-score";
}

// Two-way on purpose of the output: every source except given, so also none, sampled and binned,
// comes out as "quadrature". Use PointSourceWord where those must be told apart.
const char* GroupSourceWord(PointSource source) {
  return source == PointSource::given ? "input" : "quadrature";
}

// Texts for people, which have no reader here. Several are far from their enumerator, such as
// bDifference, shown as "d", and aZ, shown as "z(log a)", so search for the enumerator when
// tracing a column head.
const char* LabelText(Label label) {
  switch (label) {
    case Label::method:
      return "Method";
    case Label::slopeSe:
      return "SE(A)";
    case Label::interceptSe:
      return "SE(B)";
    case Label::item:
      return "Item";
    case Label::aOld:
      return "a old";
    case Label::aCarried:
      return "a new*";
    case Label::bOld:
      return "b old";
    case Label::bCarried:
      return "b new*";
    case Label::bDifference:
      return "d";
    case Label::bZ:
      return "z(d)";
    case Label::aZ:
      return "z(log a)";
    case Label::rmsd:
      return "RMSD";
    case Label::score:
      return "Score";
    case Label::theta:
      return "Theta";
    case Label::trueScore:
      return "True score";
    case Label::standardError:
      return "SE";
    case Label::rounded:
      return "Rounded";
    case Label::rule:
      return "Rule";
    case Label::jackknife:
      return "Jackknife";
    case Label::noStandardErrors:
      return "no standard errors";
    case Label::relinked:
      return "Re-linked without the flagged items";
    case Label::finalScreen:
      return "Final screen";
    case Label::multiStart:
      return "Multi-start check";
    case Label::notChecked:
      return "not checked";
    case Label::syntheticPopulation:
      return "Synthetic population";
  }
  return "";
}

// These words name fields in machine-read output, so changing one changes the JSON and the CSV
// together. They are separate from LabelText even where the enumerators share a name: aCarried is
// "a_new_carried" here and "a new*" there.
const char* KeyWord(Key key) {
  switch (key) {
    case Key::method:
      return "method";
    case Key::status:
      return "status";
    case Key::reason:
      return "reason";
    case Key::slope:
      return "slope";
    case Key::intercept:
      return "intercept";
    case Key::points:
      return "points";
    case Key::pointCount:
      return "point_count";
    case Key::direction:
      return "direction";
    case Key::criterion:
      return "criterion";
    case Key::iterations:
      return "iterations";
    case Key::item:
      return "item";
    case Key::index:
      return "index";
    case Key::aOld:
      return "a_old";
    case Key::aCarried:
      return "a_new_carried";
    case Key::bOld:
      return "b_old";
    case Key::bCarried:
      return "b_new_carried";
    case Key::bDifference:
      return "d";
    case Key::bZ:
      return "z_d";
    case Key::logARatio:
      return "log_a_ratio";
    case Key::aZ:
      return "z_log_a_ratio";
    case Key::rmsd:
      return "rmsd";
    case Key::commonItems:
      return "common_items";
    case Key::score:
      return "score";
    case Key::rule:
      return "rule";
    case Key::theta:
      return "theta";
    case Key::trueScore:
      return "true_score";
    case Key::trueScoreSe:
      return "true_score_se";
    case Key::trueScoreRounded:
      return "true_score_rounded";
    case Key::observedScore:
      return "observed_score";
    case Key::observedScoreSe:
      return "observed_score_se";
    case Key::observedScoreRounded:
      return "observed_score_rounded";
  }
  return "";
}

// "HB" fails against "sl" at the first letter, then matches "hb" and sets haebara. The candidates
// come from kMethods in the header, so a method missing there cannot be read.
bool MethodOfCode(const std::string& code, Method& value) {
  return ValueOfWord(code, kMethods, MethodCode, value);
}

bool DirectionOfWord(const std::string& word, Direction& value) {
  return ValueOfWord(word, kDirections, DirectionWord, value);
}

// Goes through kFormFormats and FormFormatWord, so the titles of FormFormatTitle, such as "mirt
// CSV", are not accepted.
bool FormFormatOfWord(const std::string& word, FormFormat& value) {
  return ValueOfWord(word, kFormFormats, FormFormatWord, value);
}

const char* FormFormatWord(FormFormat format) {
  switch (format) {
    case FormFormat::table:
      return "table";
    case FormFormat::mirt:
      return "mirt";
    case FormFormat::bilog:
      return "bilog";
    case FormFormat::parscale:
      return "parscale";
    case FormFormat::flexmirt:
      return "flexmirt";
    case FormFormat::irtpro:
      return "irtpro";
    case FormFormat::icl:
      return "icl";
  }
  return "";
}

// Not interchangeable with FormFormatWord: these phrases describe the file to a person and cannot
// be read back.
const char* FormFormatTitle(FormFormat format) {
  switch (format) {
    case FormFormat::table:
      return "item table";
    case FormFormat::mirt:
      return "mirt CSV";
    case FormFormat::bilog:
      return "BILOG-MG .PAR";
    case FormFormat::parscale:
      return "PARSCALE .PAR";
    case FormFormat::flexmirt:
      return "flexMIRT -prm.txt";
    case FormFormat::irtpro:
      return "IRTPRO -prm.txt";
    case FormFormat::icl:
      return "ICL parameter file";
  }
  return "";
}

const char* DivisorWord(bool sdNm1) { return sdNm1 ? "n-1" : "n"; }

const char* WeightingWord(bool perScaleWeights) {
  return perScaleWeights ? "per-scale" : "as-given";
}

// A method not named here counts as not a curve method, without the compiler hint a switch could
// give, so adding a method means checking this line.
bool IsCurveMethod(Method method) {
  return method == Method::stockingLord || method == Method::haebara;
}

}  // namespace qz

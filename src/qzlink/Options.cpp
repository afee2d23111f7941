/*
 * Turns the command line into a CommandOptions and derives from it the requests that linking and
 * equating take. The Declare functions bind options to fields of CommandOptions or of a scratch
 * Words; after the parse ParseOptions makes the checks that span several options, and ApplyWords
 * looks the words up in the maps below and stores their values. Those same maps supply the
 * accepted words and the help's value names, so a new word belongs in its map. Declaration order
 * matters, because options name one another in needs and excludes and must exist by then. A misuse
 * of the options, whether CLI11 or ParseOptions finds it, leaves as a CLI11 exception and is
 * printed by one path. The functions at the end read the options after ApplyWords has settled
 * them.
 */
#include "qzlink/Options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <initializer_list>
#include <map>
#include <sstream>
#include <type_traits>
#include <vector>

#include "link/Names.h"
#include "qzlink/Version.h"

namespace qz {
namespace {

// ParseOptions returns this in place of an exit status when the options are settled and the caller
// should carry on with the run; its other results are kExitOk and kExitUsage.
constexpr int kParseGoesOn = -1;

const std::map<std::string, ReportFormat> kFormats = {
    {"text", ReportFormat::text}, {"json", ReportFormat::json}, {"csv", ReportFormat::csv}};
// The words of the result model's values, from the one table of them (Names.h).
template <typename Values, typename Value>
std::map<std::string, Value> WordsOfAll(const Values& values, const char* (*wordOf)(Value)) {
  // The map is built by asking wordOf for each value's word, so parsing and output share one
  // spelling. Two values with the same word would leave just the first, since emplace does not
  // overwrite.
  std::map<std::string, Value> words;
  for (const Value value : values) words.emplace(wordOf(value), value);
  return words;
}
// A braced list such as {false, true} cannot be deduced as the Values parameter of WordsOfAll;
// this form names std::initializer_list so that Value is deduced, then passes the list on.
template <typename Value>
std::map<std::string, Value> WordsOf(std::initializer_list<Value> values,
                                     const char* (*wordOf)(Value)) {
  return WordsOfAll(values, wordOf);
}

// The bool found here goes straight into settings.sdNm1, so the word DivisorWord gives for true
// selects that setting.
const std::map<std::string, bool> kDivisors = WordsOf({false, true}, DivisorWord);
const std::map<std::string, bool> kWeightings = WordsOf({false, true}, WeightingWord);
const std::map<std::string, Direction> kHaebaraDirections =
    WordsOf({Direction::symmetric, Direction::oldScale, Direction::newScale}, DirectionWord);
// Direction::newScale is left out on purpose of this map, unlike the Haebara one: its word then
// fails the check of --sl-direction and never reaches ApplyWords.
const std::map<std::string, Direction> kStockingDirections =
    WordsOf({Direction::oldScale, Direction::symmetric}, DirectionWord);
// The equatings of --equate: true-score, observed-score.
struct Equatings {
  bool trueScore;
  bool observedScore;
};
// The pair holds trueScore first, then observedScore: "ose" gives {false, true}. ApplyWords copies
// the two flags into the equating settings.
const std::map<std::string, Equatings> kEquatings = {
    {"tse", {true, false}}, {"ose", {false, true}}, {"both", {true, true}}};
const std::map<std::string, Method> kTransformMethods = WordsOfAll(kMethods, MethodCode);

// The words of the options that take one of a few words, as given, and the drift options that
// only count with --drift; turned into settings after the parse.
struct Words {
  // The defaults of sd, format, direction, slDirection and weights must be keys of their maps. The
  // option checks see given values and not defaults, and ApplyWords looks these five up with at()
  // on every run, so a default that is no key would throw std::out_of_range, which ParseOptions
  // does not catch.
  std::string sd = "n";
  std::string format = "text";
  std::string direction = "symmetric";
  std::string slDirection = "old";
  std::string weights = WeightingWord(false);
  // Empty here means that the option was not given; the same holds for drift, equate and the three
  // format words, and ApplyWords tests for it before any lookup.
  std::string transform;
  std::string drift;
  double driftZ = kDefaultDriftZ;
  double driftRmsd = kDefaultDriftRmsd;
  bool dropFlagged = false;
  std::string equate;
  // This default is looked up just when --equate is given, so it has no effect on a linking run.
  std::string method = "sl";
  std::string newFormat;
  std::string oldFormat;
  std::string convertFormat;
};

const std::map<std::string, FormFormat> kFormatWords = WordsOfAll(kFormFormats, FormFormatWord);

// The words of `choices` joined by '|', for the help's value name.
template <typename Value>
std::string Alternatives(const std::map<std::string, Value>& choices) {
  // A std::map is walked in key order, not in the order it was written: kEquatings gives
  // "both|ose|tse".
  std::string text;
  for (const auto& choice : choices) text += (text.empty() ? "" : "|") + choice.first;
  return text;
}

// How a message quotes the value `text` given to an option.
std::string Given(const std::string& text) { return text.empty() ? "an empty value" : text; }

// "a", "a or b", "a, b or c".
std::string EitherOf(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The separator is chosen before each word: none for the first, " or " before the last, ", "
    // otherwise. For csv, json, text the steps give "csv", "csv, json", "csv, json or text". The
    // test for the first comes before that for the last, so a single word gets no " or ".
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return text;
}

// The value must be one of `words`; the message lists them.
CLI::Validator OneOf(const std::vector<std::string>& words) {
  // CLI11 takes an empty string from a validator as success and any other text as the failure
  // message. The lambda holds its own copy of the words because AddChoice passes a local vector
  // that is gone before the parse runs.
  return CLI::Validator(
      [words](const std::string& text) -> std::string {
        for (const std::string& word : words) {
          if (text == word) return "";
        }
        return Given(text) + " is not " + EitherOf(words);
      },
      "");
}

// An option that takes one word of `choices`.
template <typename Value>
CLI::Option* AddChoice(CLI::App& app, const std::string& name, std::string& word,
                       const std::map<std::string, Value>& choices, const std::string& help) {
  // The option keeps a reference to `word` and fills it during the parse, so the string must
  // outlive the app's parse. The keys become both the check and the words of its message.
  std::vector<std::string> keys;
  for (const auto& choice : choices) keys.push_back(choice.first);
  return app.add_option(name, word, help)->check(OneOf(keys))->type_name(Alternatives(choices));
}

// The value must read as a Number (int: "a whole number", double: "a number") from `low` to
// `high`, as the option's own conversion reads it. The help shows e.g. "INT in [1 - 1024]".
template <typename Number>
CLI::Validator InRange(Number low, Number high) {
  // Two texts are made up front: one for the failure message, one for the help. InRange(0.0, 1.0)
  // yields "a number from 0 to 1" for the message, since the stream prints whole doubles without
  // decimals.
  std::ostringstream range;
  range << (std::is_integral<Number>::value ? "a whole number" : "a number") << " from " << low
        << " to " << high;
  std::ostringstream description;
  description << CLI::detail::type_name<Number>() << " in [" << low << " - " << high << "]";
  return CLI::Validator(
      [low, high, why = range.str()](const std::string& text) -> std::string {
        Number value{};
        // Both bounds are accepted. The comparisons are written as conditions to pass, so a NaN,
        // which compares false with everything, is refused like a number out of range.
        if (CLI::detail::lexical_cast(text, value) && value >= low && value <= high) return "";
        return Given(text) + " is not " + why;
      },
      description.str());
}

// The value must be a finite positive number.
CLI::Validator FinitePositive() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        double value = 0.0;
        // A NaN is not <= 0 and infinity is above 0, so the sign test alone would let both
        // through; isfinite stops them.
        if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value <= 0.0) {
          return Given(text) + " is not a finite number above 0";
        }
        return "";
      },
      "POSITIVE");
}

// A file name must not be empty: an empty output name would stand for standard output, where the
// results already go.
CLI::Validator NonEmptyName() {
  return CLI::Validator(
      [](const std::string& text) -> std::string {
        // A name of "-" passes this check; for -o, ApplyWords later turns it into the empty name.
        return text.empty() ? "the file name is empty: give a file" : "";
      },
      "");
}

// The diagnostics after the plain run, and the HTML report.
void DeclareDiagnosticsOptions(CLI::App& app, CommandOptions& options, Words& words) {
  DiagnosticsRequest& request = options.diagnostics;
  app.add_flag("--jackknife", request.jackknife,
               "delete-one-item jackknife standard errors of every method's slope and intercept "
               "(needs 3 common items); with --equate, of every equated score too");
  // The pointer is kept so that the three options that tune the screen can require --drift.
  // Anything that excludes --drift therefore shuts them out too, with no need to list them.
  CLI::Option* drift =
      AddChoice(app, "--drift", words.drift, kTransformMethods,
                "screen the common items for parameter drift after linking by this method");
  // capture_default_str reads the bound variable at the moment of the call, so the default shown
  // in the help is the one the Words member was initialised with.
  app.add_option("--drift-z", words.driftZ,
                 "flag an item whose robust z of b difference or of log a ratio exceeds this")
      ->check(FinitePositive())
      ->type_name("Z")
      ->capture_default_str()
      ->needs(drift);
  app.add_option("--drift-rmsd", words.driftRmsd,
                 "flag an item whose two characteristic curves differ by more than this RMSD")
      ->check(FinitePositive())
      ->type_name("R")
      ->capture_default_str()
      ->needs(drift);
  app.add_flag("--drop-flagged", words.dropFlagged,
               "re-link without the flagged items until none is flagged or fewer than 3 would "
               "remain")
      ->needs(drift);
  app.add_option("--starts", request.starts,
                 "fit Stocking-Lord and Haebara from K more starting points around Mean/Mean and "
                 "Mean/Sigma, and warn when one goes lower or fails")
      ->check(InRange(0, kMaxStarts))
      ->type_name("K")
      ->capture_default_str();
  app.add_option("--html", options.html,
                 "write a self-contained HTML report with plots to FILE (replaced only after "
                 "success)")
      ->check(NonEmptyName())
      ->type_name("FILE");
  app.add_option("--jobs", options.jobs,
                 "threads for the points of each large curve fit and for the refits of "
                 "--jackknife, --starts and --drift (default: the machine's cores)")
      ->check(InRange(1, kMaxJobs))
      ->type_name("N");
}

// A form's format and source D (--new-format, --new-source-D and the like), given to `form`.
void DeclareFormFileOptions(CLI::App& app, const std::string& prefix, const std::string& whose,
                            std::string& format, std::optional<double>& sourceD,
                            CLI::Option* file) {
  // The prefix carries its dashes on both sides: "--new-" makes --new-format and --new-source-D.
  // The format goes through a word that ApplyWords resolves, while the source D is written
  // straight into its optional, which stays without a value when the option is absent.
  AddChoice(app, prefix + "format", format, kFormatWords,
            "the format of " + whose + " (default: by its name; .par and -prm.txt need it)")
      ->needs(file);
  app.add_option(prefix + "source-D", sourceD,
                 "the scaling constant D " + whose +
                     "'s slopes are on (default: the format's: 1 for mirt, flexmirt and irtpro, "
                     "1.7 for bilog and icl, the run's --D for table; parscale has none)")
      ->check(FinitePositive())
      ->type_name("X")
      ->needs(file);
}

// --new and --old, the forms as item tables or other files of items, and the files that go with
// them.
void DeclareTableOptions(CLI::App& app, CommandOptions& options, Words& words) {
  TableFiles& tables = options.tables;
  CLI::Option* newTable =
      app.add_option("--new", tables.newTable,
                     "the new form's items as a table (CSV or tab-separated: item, model, a, b or "
                     "b1..bK, c) or a file of another --new-format, in place of INPUT")
          ->check(NonEmptyName())
          ->type_name("NEW");
  CLI::Option* oldTable =
      app.add_option("--old", tables.oldTable, "the old form's items, as --new's, with --new")
          ->check(NonEmptyName())
          ->type_name("OLD");
  // needs works one way, so it is stated twice to make --new and --old a pair. excludes works both
  // ways in CLI11, so one call is enough, and --old with INPUT fails as well because it would need
  // --new. INPUT must already be declared here, or get_option throws.
  newTable->needs(oldTable);
  oldTable->needs(newTable);
  newTable->excludes(app.get_option("INPUT"));
  DeclareFormFileOptions(app, "--new-", "the --new file", words.newFormat, tables.newForm.sourceD,
                         newTable);
  DeclareFormFileOptions(app, "--old-", "the --old file", words.oldFormat, tables.oldForm.sourceD,
                         oldTable);
  // These files differ just in name, target and help, so a table drives one loop. Each requires
  // --new, which in turn requires --old, so none of them can go with a sectioned INPUT.
  const struct {
    const char* name;
    std::string* file;
    const char* help;
  } companions[] = {
      {"--new-theta", &tables.newTheta,
       "the new-scale ability distribution for item tables: theta[,weight] rows"},
      {"--old-theta", &tables.oldTheta, "the old-scale ability distribution for item tables"},
      {"--anchor", &tables.anchor,
       "the common items of item tables: one name a line, or new_name,old_name pairs"},
      {"--new-model-map", &tables.newForm.modelMap,
       "the models of the --new file where it does not name them: item,model rows"},
      {"--old-model-map", &tables.oldForm.modelMap,
       "the models of the --old file where it does not name them: item,model rows"},
  };
  for (const auto& companion : companions) {
    app.add_option(companion.name, *companion.file, companion.help)
        ->check(NonEmptyName())
        ->type_name("FILE")
        ->needs(newTable);
  }
  // No needs(newTable) here: --convert uses this option too, and needs cannot express "one or the
  // other". ParseOptions makes that check after the parse.
  CLI::Option* map = app.add_option("--model-map", tables.modelMap,
                                    "the models of both forms' files (or of --convert's) where "
                                    "they do not name them: item,model rows")
                         ->check(NonEmptyName())
                         ->type_name("FILE");
  // The map for both forms and the map for one form cannot be combined, so no precedence between
  // them has to be defined. The two excluded names are looked up at once and must have been
  // declared by the loop above.
  map->excludes("--new-model-map")->excludes("--old-model-map");
}

// --convert, --from and --source-D: one form's file written as an item table.
void DeclareConvertOptions(CLI::App& app, Words& words, ConvertRequest& request) {
  CLI::Option* convert =
      app.add_option("--convert", request.file,
                     "write the items of FILE (of --from's format) as an item table on the run's "
                     "--D, to -o or standard output, and do nothing else")
          ->check(NonEmptyName())
          ->type_name("FILE");
  CLI::Option* from = AddChoice(app, "--from", words.convertFormat, kFormatWords,
                                "the format of --convert's file (default: by its name)");
  CLI::Option* sourceD =
      app.add_option("--source-D", request.sourceD,
                     "the scaling constant D --convert's slopes are on (default: the format's)")
          ->check(FinitePositive())
          ->type_name("X");
  from->needs(convert);
  sourceD->needs(convert);
  // --old, --items-out and --drift-z are not listed because the options they need are. -o, --D and
  // --model-map stay allowed, as the conversion uses them. --equate is in the list, so this
  // function must run after DeclareEquatingOptions.
  for (const char* other : {"INPUT", "--new", "--check", "--transform", "--equate", "--html",
                            "--jackknife", "--drift", "--starts", "--format"}) {
    convert->excludes(app.get_option(other));
  }
}

void DeclareOptions(CLI::App& app, CommandOptions& options, Words& words) {
  // INPUT is not marked as required, since --new or --convert can replace it; ParseOptions reports
  // it when all three are absent. It is declared first because DeclareTableOptions looks it up.
  Settings& settings = options.settings;
  app.add_option("INPUT", options.input,
                 "the sectioned linking input file, or - for standard input (or give the forms "
                 "as item tables with --new and --old)");
  DeclareTableOptions(app, options, words);
  AddChoice(app, "--sd", words.sd, kDivisors, "divisor of the standard deviations (default n)");
  AddChoice(app, "--format", words.format, kFormats, "output format (default text)");
  app.add_option("-o,--output", options.output,
                 "write the results to FILE (replaced only after success) instead of standard "
                 "output")
      ->check(NonEmptyName())
      ->type_name("FILE");
  CLI::Option* quadrature =
      app.add_option("--quadrature", settings.quadraturePoints,
                     "points of the default quadrature on [-4, 4], used where the classic rules "
                     "would not run a characteristic-curve method")
          ->check(InRange(kMinQuadraturePoints, kMaxQuadraturePoints))
          ->type_name("K")
          ->capture_default_str();
  app.add_flag("--classic-points", settings.classicPoints,
               "no default quadrature: a characteristic-curve method the classic rules do not run "
               "is not run")
      ->excludes(quadrature);
  app.add_option("--D", settings.D,
                 "scaling constant of the 3PL curve (1.0 for the logistic metric)")
      ->check(FinitePositive())
      ->type_name("VALUE")
      ->capture_default_str();
  AddChoice(app, "--direction", words.direction, kHaebaraDirections,
            "Haebara criterion on the old scale's points, the new scale's, or both (default "
            "symmetric)");
  AddChoice(app, "--sl-direction", words.slDirection, kStockingDirections,
            "Stocking-Lord criterion on the old scale's points, or on both (default old)");
  AddChoice(app, "--weights", words.weights, kWeightings,
            "the characteristic-curve criteria's weights as given, or each scale's half divided "
            "by its weight total (default as-given)");
  CLI::Option* transform = AddChoice(
      app, "--transform", words.transform, kTransformMethods,
      "carry every item of the new form ($Item_Parameters, or the --new table) to the old "
      "scale by the coefficients of Stocking-Lord, Haebara, Mean/Mean or Mean/Sigma");
  CLI::Option* itemsOut = app.add_option("--items-out", options.itemsOut,
                                         "where --transform writes the carried items: an "
                                         "$Item_Parameters section, or a table in the --new "
                                         "table's columns (item, model, a, b, c, b1.. for a "
                                         "program's file)")
                              ->check(NonEmptyName())
                              ->type_name("FILE");
  // The two options form a pair: carried items need a file to go to, and the file has no use
  // without them. Excluding --transform elsewhere thus excludes --items-out too.
  transform->needs(itemsOut);
  itemsOut->needs(transform);
  DeclareDiagnosticsOptions(app, options, words);
  CLI::Option* check =
      app.add_flag("--check", options.check,
                   "only check the input: print every problem with its line; exit 0 when every "
                   "method qzlink would run with these options can run on it, 1 otherwise");
  // The check writes nothing and runs no diagnostic: an option that asks for either is refused.
  for (const char* output : {"-o", "--html", "--transform", "--jackknife", "--drift", "--starts"}) {
    check->excludes(app.get_option(output));
  }
}

// --equate, --old-form, --method and --synthetic; the equatings need an old form (--old-form for
// a sectioned INPUT, the --old table for item tables: ParseOptions checks which) and exclude the
// other ways of running and the diagnostics that do not concern the conversion (--jackknife and
// --html do).
void DeclareEquatingOptions(CLI::App& app, Words& words, EquatingRequest& request) {
  CLI::Option* equate = AddChoice(app, "--equate", words.equate, kEquatings,
                                  "convert every new-form score to the old form: true-score, "
                                  "observed-score or both equatings");
  CLI::Option* oldForm =
      app.add_option("--old-form", request.oldForm,
                     "the old form's file for --equate with a sectioned INPUT: its "
                     "$Item_Parameters hold every old-form item, the link items among them (item "
                     "tables need none: the --old table is the whole old form)")
          ->check(NonEmptyName())
          ->type_name("OLD");
  CLI::Option* method =
      AddChoice(app, "--method", words.method, kTransformMethods,
                "whose coefficients carry the new form for --equate (default sl)");
  CLI::Option* synthetic =
      app.add_option("--synthetic", request.settings.syntheticWeight,
                     "the new group's weight W in the synthetic population of observed-score "
                     "equating, the old group's 1 - W")
          ->check(InRange(0.0, 1.0))
          ->type_name("W")
          ->capture_default_str();
  // needs looks at options given on the command line, not at defaults, so the preset values of
  // --method and --synthetic do not demand --equate by themselves.
  for (CLI::Option* companion : {oldForm, method, synthetic}) companion->needs(equate);
  for (const char* other : {"--transform", "--check", "--drift", "--starts"}) {
    equate->excludes(app.get_option(other));
  }
}

// The part of `text` before `separator` and the part after it; false when it is not there.
bool SplitAt(const std::string& text, const std::string& separator, std::string& before,
             std::string& after) {
  const std::size_t at = text.find(separator);
  if (at == std::string::npos) return false;
  // The split is at the first occurrence. `before` is written while `text` is still to be read, so
  // it must not be the same string as `text`. `after` may be, since its substring is complete
  // before the assignment; UsageProblem relies on this when it splits `second` into `first` and
  // `second`.
  before = text.substr(0, at);
  after = text.substr(at + separator.size());
  return true;
}

// Whether CLI11 raised `error` as a Kind (its names differ for some kinds, its types do not).
template <typename Kind>
bool Is(const CLI::Error& error) {
  return dynamic_cast<const Kind*>(&error) != nullptr;
}

// A misuse of the options as "OPTION: why". The checks of the values already say it so (CLI11
// puts the option's name before their words); CLI11's own findings are reworded from its texts.
std::string UsageProblem(const CLI::Error& error) {
  // Each case tests the exception's type and then splits its text at a fixed phrase: "--drift-z
  // requires --drift" becomes "--drift-z: needs --drift". If CLI11 words a message otherwise, the
  // split fails and its own text is returned at the end, so the user still gets a reason.
  const std::string what = error.what();
  std::string first, second;
  if (Is<CLI::RequiresError>(error) && SplitAt(what, " requires ", first, second)) {
    return first + ": needs " + second;
  }
  if (Is<CLI::ExcludesError>(error) && SplitAt(what, " excludes ", first, second)) {
    return first + ": cannot be given with " + second;
  }
  // The last word of the list is taken. With a single argument there is no space, rfind gives
  // npos, and npos + 1 wraps to 0, so substr returns the whole string.
  if (Is<CLI::ExtrasError>(error) && SplitAt(what, " expected: ", first, second)) {
    // CLI11 lists the extra arguments last first: name the first.
    const std::string extra = second.substr(second.rfind(' ') + 1);
    // The length test keeps a lone "-" out of this case: it names standard input, so a second one
    // is an extra input and not an unknown option.
    if (extra.size() > 1 && extra[0] == '-') return extra + ": no such option";
    return extra + ": one more argument than INPUT: give one input file";
  }
  if (Is<CLI::RequiredError>(error) && SplitAt(what, " is required", first, second)) {
    // INPUT is the one required argument.
    return first + ": missing: give the input file, or - for standard input";
  }
  if (Is<CLI::ArgumentMismatch>(error) && SplitAt(what, ": ", first, second)) {
    return first + ": needs a value";
  }
  if (Is<CLI::ConversionError>(error) && SplitAt(what, ": Should be true/false", first, second)) {
    return first + ": takes no value";
  }
  // Two splits in a row: "Could not convert: --D = abc" leaves "--D = abc" in second, which then
  // gives "--D" and "abc", and the message "--D: abc is not a value it takes".
  if (Is<CLI::ConversionError>(error) && SplitAt(what, "Could not convert: ", first, second) &&
      SplitAt(second, " = ", first, second)) {
    return first + ": " + Given(second) + " is not a value it takes";
  }
  return what;
}

// Every misuse of the options on one line, in the form of all of qzlink's messages, and the
// hint.
std::string UsageMessage(const CLI::App* /*app*/, const CLI::Error& error) {
  return std::string("qzlink: ") + UsageProblem(error) + "\n" + kUsageHint + "\n";
}

// The settings the words stand for; every word was checked by the parse.
void ApplyWords(const Words& words, CommandOptions& options) {
  // On entry options.equating and options.convert must both hold a value, as ParseOptions sees to,
  // because they are dereferenced below. Afterwards a value in either means that this kind of run
  // was asked for.
  options.settings.sdNm1 = kDivisors.at(words.sd);
  options.format = kFormats.at(words.format);
  options.settings.haebaraDirection = kHaebaraDirections.at(words.direction);
  options.settings.stockingDirection = kStockingDirections.at(words.slDirection);
  options.settings.perScaleWeights = kWeightings.at(words.weights);
  // -o - is standard output, as INPUT - is standard input.
  if (options.output == "-") options.output.clear();
  if (!words.transform.empty()) options.transform = kTransformMethods.at(words.transform);
  if (!words.drift.empty()) {
    // The limits in Words take effect just here, so without --drift the request's drift member is
    // not touched and the defaults are dropped.
    DriftOptions drift;
    drift.method = kTransformMethods.at(words.drift);
    drift.zLimit = words.driftZ;
    drift.rmsdLimit = words.driftRmsd;
    drift.dropFlagged = words.dropFlagged;
    options.diagnostics.drift = drift;
  }
  // An absent word becomes an empty optional, which keeps "not given" apart from every real
  // format.
  const auto formatOf = [](const std::string& word) {
    return word.empty() ? std::optional<FormFormat>() : kFormatWords.at(word);
  };
  options.tables.newForm.format = formatOf(words.newFormat);
  options.tables.oldForm.format = formatOf(words.oldFormat);
  if (options.convert->file.empty()) {
    options.convert.reset();
  } else {
    options.convert->format = formatOf(words.convertFormat);
  }
  if (!words.equate.empty()) {
    // The synthetic weight and the old form's name are already in place, since their options write
    // into options.equating directly; the parts given as words are what remains to fill.
    options.equating->settings.trueScore = kEquatings.at(words.equate).trueScore;
    options.equating->settings.observedScore = kEquatings.at(words.equate).observedScore;
    options.equating->method = kTransformMethods.at(words.method);
  } else {
    options.equating.reset();
  }
}

}  // namespace

int ParseOptions(int argc, const char* const argv[], CommandOptions& options, std::ostream& out,
                 std::ostream& err) {
  CLI::App app(
      "qzlink: IRT scale linking of two test forms by Mean/Mean, Mean/Sigma, Haebara and "
      "Stocking-Lord, for scripts (text, JSON, CSV)",
      "qzlink");
  app.set_version_flag("--version", std::string("qzlink ") + kQzlinkVersion);
  app.failure_message(UsageMessage);
  // The options hold references into this object, so it must live until the parse is over and
  // ApplyWords has read it.
  Words words;
  DeclareOptions(app, options, words);
  // The value must exist before the declarations, which bind options to its fields. Replacing or
  // resetting it before the parse ends would leave those references dangling, so ApplyWords does
  // the reset afterwards. The same goes for convert, which is declared last because it excludes
  // --equate by name.
  options.equating.emplace();
  DeclareEquatingOptions(app, words, *options.equating);
  options.convert.emplace();
  DeclareConvertOptions(app, words, *options.convert);
  try {
    // A request for help or the version also leaves parse as an exception, so the checks below run
    // just for a command line that CLI11 accepted.
    app.parse(argc, argv);
    const bool converting = !options.convert->file.empty();
    // Thrown inside the try so that it is reported like CLI11's findings. ValidationError joins
    // its two arguments with ": ", and UsageProblem passes that on, giving "qzlink: --model-map:
    // needs --new or --convert".
    if (!options.tables.modelMap.empty() && options.tables.newTable.empty() && !converting) {
      throw CLI::ValidationError("--model-map", "needs --new or --convert");
    }
    // A conversion leaves before the checks on INPUT, which it excludes. It still needs
    // ApplyWords, for its format and for turning an output of "-" into the empty name.
    if (converting) {
      ApplyWords(words, options);
      return kParseGoesOn;
    }
    if (options.input.empty() && options.tables.newTable.empty()) {
      throw CLI::ValidationError(
          "INPUT", "missing: give the input file, - for standard input, or --new and --old");
    }
    // The old form of an equating: the old table, which holds every old-form item, or the file
    // of --old-form.
    const bool oldFormGiven = !options.equating->oldForm.empty();
    if (!words.equate.empty() && options.fromTables() && oldFormGiven) {
      throw CLI::ValidationError("--old-form",
                                 "cannot be given with --new: the --old table is the whole old "
                                 "form");
    }
    if (!words.equate.empty() && !options.fromTables() && !oldFormGiven) {
      throw CLI::ValidationError("--equate", "needs --old-form");
    }
    // A CSV file holds one table: the drift screen's needs a file of its own, named from -o.
    if (words.format == "csv" && !words.drift.empty() &&
        (options.output.empty() || options.output == "-")) {
      // ApplyWords has not run yet, so standard output can still appear as "-" as well as empty,
      // and both are tested. Without this refusal CsvSideFile would return no name for the drift
      // table.
      throw CLI::ValidationError(
          "--drift",
          "with --format csv its table goes to a file of its own, named from -o: give "
          "-o FILE");
    }
    // Standard input can be read once.
    if (!words.equate.empty() && options.input == "-" && options.equating->oldForm == "-") {
      throw CLI::ValidationError("--old-form", "the old form and INPUT cannot both be -");
    }
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error, out, err);
    // exit prints help and version text to `out` and failures to `err`, and returns CLI11's own
    // code. Those codes differ by kind of error; they are folded into kExitUsage so that callers
    // see one status for a misuse.
    return status == static_cast<int>(CLI::ExitCodes::Success) ? kExitOk : kExitUsage;
  }
  ApplyWords(words, options);
  return kParseGoesOn;
}

std::string CsvSideFile(const CommandOptions& options, const std::string& part) {
  // Expects options that ApplyWords has settled, where an empty output means standard output. The
  // result is empty when the format is not CSV or there is no file to name the side file from.
  const std::string& output = options.output;
  if (options.format != ReportFormat::csv || output.empty()) return {};
  const std::string extension = ".csv";
  // The size test keeps the subtraction from wrapping and leaves a file named just ".csv" whole.
  // The match is case-sensitive. For part "drift", "out.csv" gives "out.drift.csv" and "out.txt"
  // gives "out.txt.drift.csv".
  const bool csv =
      output.size() > extension.size() &&
      output.compare(output.size() - extension.size(), extension.size(), extension) == 0;
  return (csv ? output.substr(0, output.size() - extension.size()) : output) + "." + part + ".csv";
}

std::string DriftTableFile(const CommandOptions& options) {
  return options.diagnostics.drift ? CsvSideFile(options, "drift") : std::string();
}

std::string FormsTableFile(const CommandOptions& options) {
  // With CSV on standard output this is empty and the run is not refused, unlike the drift table,
  // which ParseOptions insists on having a file for.
  return options.fromTables() ? CsvSideFile(options, "forms") : std::string();
}

LinkRequest LinkRequestOf(const CommandOptions& options) {
  LinkRequest request;
  request.settings = options.settings;
  request.diagnostics = options.diagnostics;
  request.transform = options.transform;
  // The curves are requested when an HTML report is to be written; EquateRequestOf follows the
  // same rule.
  request.curves = !options.html.empty();
  return request;
}

EquateRequest EquateRequestOf(const CommandOptions& options) {
  // Call this just when options.equating holds a value, that is after a parse with --equate; it is
  // dereferenced here without a test.
  EquateRequest request;
  request.settings = options.settings;
  request.equating = options.equating->settings;
  request.method = options.equating->method;
  request.jackknife = options.diagnostics.jackknife;
  request.curves = !options.html.empty();
  // ParseOptions has made sure that exactly one of the two sources applies: the --old table for
  // item tables, the --old-form file for a sectioned INPUT. Just the name is set here.
  request.oldForm.name = options.fromTables() ? options.tables.oldTable : options.equating->oldForm;
  return request;
}

}  // namespace qz

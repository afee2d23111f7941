#include <cmath>
#include <nlohmann/json.hpp>

#include "link/Names.h"
#include "qzlink/DiagnosticsWriters.h"
#include "qzlink/JsonNumbers.h"
#include "qzlink/Version.h"
#include "qzlink/Writers.h"

namespace qz {
namespace {

// Keys in the order written: input and settings first, as a person reads the document.
using json = nlohmann::ordered_json;

json SettingsJson(const Settings& settings, NumberWriter& numbers) {
  json object = {{"sd", DivisorWord(settings.sdNm1)},
                 {"haebara_direction", DirectionWord(settings.haebaraDirection)},
                 {"stocking_lord_direction", DirectionWord(settings.stockingDirection)},
                 {"classic_points", settings.classicPoints},
                 {"quadrature_points", settings.quadraturePoints}};
  numbers.Put(object, "settings", "D", settings.D);
  return object;
}

json MomentsJson(const Moments& moments, const std::string& path, NumberWriter& numbers) {
  static const char* const kParameters[] = {"a", "b", "c"};
  json object = json::object();
  for (int k = 0; k < 3; ++k) {
    json pair = json::object();
    const std::string at = path + "." + kParameters[k];
    numbers.Put(pair, at, "mean", moments.mean[static_cast<std::size_t>(k)]);
    numbers.Put(pair, at, "sd", moments.sd[static_cast<std::size_t>(k)]);
    object[kParameters[k]] = pair;
  }
  return object;
}

void PutCurveDetails(json& object, const MethodResult& m, const std::string& path,
                     NumberWriter& numbers) {
  object["points"] = PointSourceWord(m.points);
  object["point_count"] = m.nPoints;
  object["direction"] = DirectionWord(m.direction);
  json gradient = json::object();
  if (m.fitReturned) {
    numbers.Put(object, path, "criterion", m.criterion);
    numbers.Put(gradient, path + ".gradient", "intercept", m.gradientIntercept);
    numbers.Put(gradient, path + ".gradient", "slope", m.gradientSlope);
  } else {  // a fit a fatal numeric report ended has no result to describe
    object["criterion"] = nullptr;
    gradient = {{"intercept", nullptr}, {"slope", nullptr}};
  }
  object["gradient"] = gradient;
  json start = json::object();
  numbers.Put(start, path + ".start", "slope", m.startSlope);
  numbers.Put(start, path + ".start", "intercept", m.startIntercept);
  object["start"] = start;
  object["iterations"] = m.fitReturned ? json(m.iterations) : json(nullptr);
}

json MethodJson(const MethodResult& m, NumberWriter& numbers) {
  const std::string path = std::string("methods.") + MethodKey(m.method);
  json object = {{"status", StatusWord(m.status)}};
  if (m.status != MethodStatus::ran) object["reason"] = m.reason;
  numbers.Put(object, path, "slope", m.slope);
  numbers.Put(object, path, "intercept", m.intercept);
  if (IsCurveMethod(m.method) && m.status != MethodStatus::notRun) {
    PutCurveDetails(object, m, path, numbers);
  }
  return object;
}

}  // namespace

std::string FormatJson(const LinkResult& result) { return FormatJson(result, DiagnosticsResult{}); }

std::string FormatJson(const LinkResult& result, const DiagnosticsResult& diagnostics) {
  NumberWriter numbers;
  json methods = json::object();
  for (Method method : kMethods) {
    methods[MethodKey(method)] = MethodJson(result.of(method), numbers);
  }
  json document = {
      {"input", result.inputName},
      {"version", kQzlinkVersion},
      {"settings", SettingsJson(result.settings, numbers)},
      {"common_items", result.nCommon},
      {"moments",
       {{"new", MomentsJson(result.newForm, "moments.new", numbers)},
        {"old", MomentsJson(result.oldForm, "moments.old", numbers)}}},
      {"methods", methods},
      {"warnings", WarningsJson(result.warnings)},
  };
  if (diagnostics.jackknife || diagnostics.drift || diagnostics.starts) {
    document["diagnostics"] = DiagnosticsJson(diagnostics, numbers);
  }
  document["notes"] = numbers.notes();
  // Invalid UTF-8 in a name (the input is bytes) is replaced rather than thrown on.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace qz

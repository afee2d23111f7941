// The JSON writer's helpers: numbers into JSON objects (a number that is not finite becomes null
// and gets a note that names it by its path), and the input's warnings.
//
// Module state: none.
#ifndef QZ_QZLINK_JSONNUMBERS_H
#define QZ_QZLINK_JSONNUMBERS_H

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "link/LinkModel.h"

namespace qz {

// Puts `value` at object[key]; a number that is not finite becomes null and gets a note that
// names it by its path.
class NumberWriter {
 public:
  void Put(nlohmann::ordered_json& object, const std::string& path, const char* key, double value) {
    object[key] = value;
    if (std::isfinite(value)) return;
    object[key] = nullptr;
    const char* what = std::isnan(value) ? "NaN" : value > 0 ? "+Infinity" : "-Infinity";
    notes_.push_back(path + "." + key + " is " + what);
  }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  std::vector<std::string> notes_;
};

// The warnings as a list of {"line", "message"} objects.
inline nlohmann::ordered_json WarningsJson(const std::vector<InputProblem>& warnings) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const InputProblem& warning : warnings) {
    list.push_back({{"line", warning.line}, {"message", warning.message}});
  }
  return list;
}

}  // namespace qz

#endif  // QZ_QZLINK_JSONNUMBERS_H

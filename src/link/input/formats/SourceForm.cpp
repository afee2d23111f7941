/*
 * Splits a parameter file's text into numbered lines and fields, and settles the outcome of a
 * reading. Lines and fields are views into the caller's text, not copies, so that text must
 * outlive them. A reader takes lines first, splits each by blanks or tabs, and calls
 * FinishSourceForm last, once its errors are all recorded.
 */
#include "link/input/formats/SourceForm.h"

#include <charconv>

namespace qz {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view WithoutBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<SourceLine> SourceLines(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::vector<SourceLine> lines;
  std::int32_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The carriage return goes only when a line feed follows; on an unterminated last line it
    // stays part of the text.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back({++number, line});
    // Text ending in a line feed leaves nothing after it and the loop ends, so "a\n" is one line,
    // while "a\n\nb" is three.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<SourceLine> ContentLines(std::string_view text) {
  std::vector<SourceLine> lines = SourceLines(text);
  while (!lines.empty() && IsBlankLine(lines.back().text)) lines.pop_back();
  return lines;
}

bool IsBlankLine(std::string_view text) { return WithoutBlanks(text).empty(); }

std::string_view TrimmedBlanks(std::string_view text) { return WithoutBlanks(text); }

std::string ItemLabel(std::string_view name) {
  return name.empty() ? std::string() : "item '" + Shown(name) + "'";
}

bool ReadWholeNumber(std::string_view text, std::int32_t& value, std::string& why) {
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Requiring `stop` at the end refuses "12x", and `error` catches values too large for 32 bits.
  // On false, `value` may have been overwritten.
  if (!text.empty() && error == std::errc() && stop == end) return true;
  why = text.empty() ? "is blank" : "'" + Shown(text) + "' is not a whole number";
  return false;
}

void FinishSourceForm(ProblemList& problems, SourceForm& form) {
  // This must precede setting `ok`, so that an empty form counts as a failure. `problems` must be
  // the list built on form.problems, which is sorted below and kept on failure.
  if (problems.errors() == 0 && form.items.empty()) {
    problems.Error(0, "", "the file holds no item lines");
  }
  form.ok = problems.errors() == 0;
  InLineOrder(form.problems);
  if (form.ok) return;
  form.items.clear();
  form.lines.clear();
  form.origins.clear();
}

std::vector<std::string_view> BlankSeparatedFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t k = 0;
  while (k < text.size()) {
    while (k < text.size() && IsBlank(text[k])) ++k;
    const std::size_t start = k;
    while (k < text.size() && !IsBlank(text[k])) ++k;
    // Blanks at the end of the text leave an empty run, which is not a field.
    if (k > start) fields.push_back(text.substr(start, k - start));
  }
  return fields;
}

std::vector<std::string_view> TabSeparatedFields(std::string_view text) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = text.find('\t');
    // Neighbouring tabs give an empty field, and empty text gives one empty field, so the result
    // is never empty.
    fields.push_back(WithoutBlanks(text.substr(0, tab)));
    if (tab == std::string_view::npos) return fields;
    text.remove_prefix(tab + 1);
  }
}

ItemModel InferredDichotomousModel(double c) {
  // The test is exact: even c = 0.0001 selects the 3PL.
  return c != 0.0 ? ItemModel::threePL : ItemModel::twoPL;
}

}  // namespace qz

// Headless Chromium for the tests of the HTML reports: where the browser is, a run of it on a
// page with a fresh profile, a page with a probe script appended whose JSON findings come back
// from the dumped DOM, and the width a printed page gives the report.
// Artefacts (pages, screenshots, PDFs) are kept in the build directory's browser-artefacts/.
#ifndef QZ_TESTS_QZLINK_BROWSER_H
#define QZ_TESTS_QZLINK_BROWSER_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace qztest {

constexpr int kBrowserSeconds = 120;

// Debian's chromium, where its package puts it; empty when it is not installed.
inline std::string Chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

inline std::string BrowserArtefacts() {
  const std::string dir = std::string(QZ_BINARY_DIR) + "/browser-artefacts";
  mkdir(dir.c_str(), 0755);
  return dir;
}

// What a probe script measures the laid-out page with: all(selector), the elements it selects;
// inside(box, frame), whether a box lies within a frame (to half a pixel); plotArea(svg), the box
// its axes span; centre(element), its box's centre point.
constexpr char kProbeHelpers[] =
    R"(  const all = (selector) => Array.from(document.querySelectorAll(selector));
  const inside = (box, frame) => box.left >= frame.left - 0.5 && box.right <= frame.right + 0.5 &&
      box.top >= frame.top - 0.5 && box.bottom <= frame.bottom + 0.5;
  const plotArea = (svg) => {
    const x = svg.querySelector('.x-axis path').getBoundingClientRect();
    const y = svg.querySelector('.y-axis path').getBoundingClientRect();
    return {left: y.left, right: x.right, top: y.top, bottom: x.bottom};
  };
  const centre = (c) => { const b = c.getBoundingClientRect();
    return {left: (b.left + b.right) / 2, right: (b.left + b.right) / 2,
            top: (b.top + b.bottom) / 2, bottom: (b.top + b.bottom) / 2}; };
)";

// What ends every probe script: its findings, `result`, written as JSON into pre#probe, with <, >
// and & as \u escapes so that the dumped DOM holds them as they are.
constexpr char kProbeFindings[] = R"(  const pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = JSON.stringify(result).replace(/[<>&]/g,
      (c) => '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));
  document.body.appendChild(pre);
)";

// `body`, which sets `result`, as a probe script to append to a page: the helpers, then `body`,
// then the findings written out, run once.
inline std::string ProbeScript(const std::string& body) {
  return std::string("<script>\n(function () {\n") + kProbeHelpers + body + kProbeFindings +
         "})();\n</script>";
}

// Writes `text` to `path`; false when it cannot.
inline bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

// Headless Chromium on the file `page` with a fresh profile, no background traffic, a window of
// `width` x `height` and `extra` arguments.
inline RunResult RunBrowser(const std::string& page, const std::vector<std::string>& extra,
                            int width = 1100, int height = 2800) {
  const TempDir profile;
  std::vector<std::string> args = {
      "--headless",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-dev-shm-usage",
      "--user-data-dir=" + profile.path(),
      "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
  if (geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("file://" + page);
  return RunProgram(Chromium(), args, "", "", kBrowserSeconds);
}

// `html` with `script` appended to its body, laid out in a window `width` wide (with `print`,
// under its "@media print" rules made to hold on the screen); the JSON the script wrote into
// pre#probe (ProbeScript writes it there), null when the page or the browser failed.
inline nlohmann::json ProbePage(std::string html, const std::string& script,
                                const std::string& path, int width = 1100, bool print = false) {
  if (print) {
    const std::size_t rules = html.find("@media print {");
    if (rules == std::string::npos) return nullptr;
    html.replace(rules, std::string("@media print").size(), "@media all");
  }
  const std::size_t bodyEnd = html.rfind("</body>");
  if (bodyEnd == std::string::npos) return nullptr;
  html.insert(bodyEnd, script);
  if (!WriteText(path, html)) return nullptr;
  const RunResult run = RunBrowser(path, {"--dump-dom"}, width, 2000);
  if (run.status != 0) return nullptr;
  const std::string open = "<pre id=\"probe\">";
  const std::size_t start = run.out.find(open);
  if (start == std::string::npos) return nullptr;
  const std::size_t end = run.out.find("</pre>", start);
  return nlohmann::json::parse(run.out.substr(start + open.size(), end - start - open.size()),
                               nullptr, false);
}

// The width in CSS pixels a printed page gives the report: the PDF's first /MediaBox less
// Chromium's default margins of 0.4 in on each side; 0 when it cannot be read.
inline int PrintedPageWidth(const std::string& page, const std::string& pdf) {
  constexpr double kMarginInches = 0.4;
  constexpr double kPixelsPerInch = 96.0;
  constexpr double kPointsPerInch = 72.0;
  std::remove(pdf.c_str());
  if (RunBrowser(page, {"--no-pdf-header-footer", "--print-to-pdf=" + pdf}).status != 0) return 0;
  std::smatch box;
  const std::string text = ReadFile(pdf);
  if (!std::regex_search(text, box, std::regex(R"(/MediaBox \[0 0 ([0-9.]+) [0-9.]+\])"))) {
    return 0;
  }
  return static_cast<int>((std::stod(box[1]) / kPointsPerInch - 2 * kMarginInches) *
                          kPixelsPerInch);
}

}  // namespace qztest

#endif  // QZ_TESTS_QZLINK_BROWSER_H

// The drawing parts of the HTML writer (HtmlWriter.cpp): escaping, numbers as the page shows
// them, and the frame, axes, legend and curves of an inline SVG plot. Only the HTML writer uses
// them; they map values to drawing coordinates and compute nothing else.
//
// Module state: none.
#ifndef QZ_QZLINK_HTMLPLOTS_H
#define QZ_QZLINK_HTMLPLOTS_H

#include <sstream>
#include <string>
#include <vector>

namespace qz {
namespace html {

// Plot geometry in SVG user units.
constexpr double kPlotWidth = 820.0;
constexpr double kPlotHeight = 420.0;
constexpr double kMarginLeft = 64.0;
constexpr double kMarginRight = 240.0;  // room for the legend
constexpr double kMarginTop = 20.0;
constexpr double kMarginBottom = 56.0;
constexpr int kMaximumTicks = 10;

// Maps data coordinates into the plot area of one SVG.
struct Frame {
  double xLow, xHigh, yLow, yHigh;
  double X(double x) const {
    return kMarginLeft + (x - xLow) / (xHigh - xLow) * (kPlotWidth - kMarginLeft - kMarginRight);
  }
  double Y(double y) const {
    return kPlotHeight - kMarginBottom -
           (y - yLow) / (yHigh - yLow) * (kPlotHeight - kMarginTop - kMarginBottom);
  }
};

struct LegendEntry {
  std::string label;
  std::string sample;  // SVG of the sample at the origin, 28 units wide
};

// `text` with &, <, >, " and ' replaced by their character references.
std::string EscapeHtml(const std::string& text);

// `value` with `decimals` decimals, a value that rounds to zero as 0; NaN, Inf and -Inf.
std::string Number(double value, int decimals);
// `value` with 6 significant digits (%.6g); not-finite values as Number writes them.
std::string General(double value);

// The grid, both axes with round ticks and their labels, into `svg`.
void Axes(std::ostringstream& svg, const Frame& frame, const std::string& xLabel,
          const std::string& yLabel);
// The legend at the right of the plot, one entry under another.
void Legend(std::ostringstream& svg, const std::vector<LegendEntry>& entries);
// A legend's sample of a line in `colour`, dashed by `dash` (solid when empty).
std::string LineSample(const std::string& colour, const std::string& dash, double width);
// A path.curve of class `kind` through (theta[k], values[k]), as far as both reach.
void CurvePath(std::ostringstream& svg, const Frame& frame, const std::vector<double>& theta,
               const std::vector<double>& values, const std::string& kind,
               const std::string& colour, const std::string& dash, double width);
// The opening <svg> of a plot with id `id` and its title.
void SvgOpen(std::ostringstream& html, const std::string& id, const std::string& title);

}  // namespace html
}  // namespace qz

#endif  // QZ_QZLINK_HTMLPLOTS_H

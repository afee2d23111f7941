// The drawing parts of the HTML writer: ticks at round steps, axes, legends and curve paths.
#include "qzlink/HtmlPlots.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace qz {
namespace html {
namespace {

// A round tick step (1, 2 or 5 times a power of ten) giving at most kMaximumTicks intervals.
double TickStep(double range) {
  // An empty, reversed or not-finite range has no usable logarithm, so it falls back to a step of
  // 1.
  if (!(range > 0.0) || !std::isfinite(range)) return 1.0;
  const double rough = range / kMaximumTicks;
  // The largest power of ten not above the rough step. A range of 40 gives rough 4 and power 1;
  // the factors 1 and 2 are too small, so the step is 5 and the range has 8 intervals.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    if (factor * power >= rough) return factor * power;
  }
  return 10.0 * power;
}

// The multiples of the step inside the range. From -1.3 to 2.9 the step is 0.5, so the ticks run
// from -1 to 2.5.
std::vector<double> Ticks(double low, double high) {
  const double step = TickStep(high - low);
  std::vector<double> ticks;
  // The small tolerances keep a tick at either end when division or multiplication lands a
  // rounding error outside the range. Multiplying k afresh each time avoids the error that adding
  // up steps would gather.
  for (double k = std::ceil(low / step - 1e-9); k * step <= high + 1e-9 * step; k += 1.0) {
    ticks.push_back(k * step == 0.0 ? 0.0 : k * step);  // no "-0"
  }
  return ticks;
}

int TickDecimals(double step) {
  return step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

}  // namespace

// Works in one pass over the input, so the ampersands it writes are not escaped again. Bytes of
// multi-byte UTF-8 characters pass through unchanged.
std::string EscapeHtml(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += ch;
    }
  }
  return escaped;
}

// Not-finite values get fixed words because the spelling printf gives them varies by platform.
// With 3 decimals, -0.0004 prints as -0.000 and loses its sign below.
std::string Number(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  // a value that rounds to zero shows as 0, whatever its sign
  if (buffer[0] == '-' && std::strspn(buffer + 1, "0.") == std::strlen(buffer + 1))
    return buffer + 1;
  return buffer;
}

std::string General(double value) {
  if (!std::isfinite(value)) return Number(value, 0);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

void Axes(std::ostringstream& svg, const Frame& frame, const std::string& xLabel,
          const std::string& yLabel) {
  const std::vector<double> xTicks = Ticks(frame.xLow, frame.xHigh);
  const std::vector<double> yTicks = Ticks(frame.yLow, frame.yHigh);
  // Decimals come from the step, not from each tick, so all labels of one axis have the same
  // number of decimals.
  const int xDecimals = TickDecimals(TickStep(frame.xHigh - frame.xLow));
  const int yDecimals = TickDecimals(TickStep(frame.yHigh - frame.yLow));
  const double left = frame.X(frame.xLow), right = frame.X(frame.xHigh);
  const double bottom = frame.Y(frame.yLow), top = frame.Y(frame.yHigh);
  // The grid goes first because later SVG elements paint over earlier ones; the axes, and the
  // curves a caller adds after this call, then lie on top.
  svg << "<g class=\"grid\">";
  for (double y : yTicks) {
    svg << "<line x1=\"" << left << "\" x2=\"" << right << "\" y1=\"" << frame.Y(y) << "\" y2=\""
        << frame.Y(y) << "\"/>";
  }
  svg << "</g>\n<g class=\"axis x-axis\"><path d=\"M" << left << ' ' << bottom << " H" << right
      << "\"/>";
  for (double x : xTicks) {
    svg << "<g class=\"tick\"><line x1=\"" << frame.X(x) << "\" x2=\"" << frame.X(x) << "\" y1=\""
        << bottom << "\" y2=\"" << bottom + 5 << "\"/><text x=\"" << frame.X(x) << "\" y=\""
        << bottom + 19 << "\" text-anchor=\"middle\">" << Number(x, xDecimals) << "</text></g>";
  }
  svg << "<text class=\"label\" x=\"" << (left + right) / 2 << "\" y=\"" << kPlotHeight - 12
      << "\" text-anchor=\"middle\">" << EscapeHtml(xLabel) << "</text></g>\n";
  svg << "<g class=\"axis y-axis\"><path d=\"M" << left << ' ' << bottom << " V" << top << "\"/>";
  for (double y : yTicks) {
    svg << "<g class=\"tick\"><line x1=\"" << left - 5 << "\" x2=\"" << left << "\" y1=\""
        << frame.Y(y) << "\" y2=\"" << frame.Y(y) << "\"/><text x=\"" << left - 8 << "\" y=\""
        << frame.Y(y) + 4 << "\" text-anchor=\"end\">" << Number(y, yDecimals) << "</text></g>";
  }
  svg << "<text class=\"label\" transform=\"translate(16 " << (top + bottom) / 2
      << ") rotate(-90)\" text-anchor=\"middle\">" << EscapeHtml(yLabel) << "</text></g>\n";
}

void Legend(std::ostringstream& svg, const std::vector<LegendEntry>& entries) {
  // Begins 16 units into the right margin, at x = 596, with entries at y = 34, 56, 78 and so on. A
  // sample is written as raw SVG, while the label is escaped.
  const double x = kPlotWidth - kMarginRight + 16;
  svg << "<g class=\"legend\">";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const double y = kMarginTop + 14 + 22.0 * static_cast<double>(i);
    svg << "<g class=\"legend-entry\" transform=\"translate(" << x << ' ' << y << ")\">"
        << entries[i].sample << "<text x=\"36\" y=\"4\">" << EscapeHtml(entries[i].label)
        << "</text></g>";
  }
  svg << "</g>\n";
}

std::string LineSample(const std::string& colour, const std::string& dash, double width) {
  std::ostringstream sample;
  sample << "<line x1=\"0\" x2=\"28\" y1=\"0\" y2=\"0\" stroke=\"" << colour << "\" stroke-width=\""
         << width << "\"";
  if (!dash.empty()) sample << " stroke-dasharray=\"" << dash << "\"";
  sample << "/>";
  return sample.str();
}

// The class, colour and dash are written unescaped, so they must be fixed words and not text from
// the input.
void CurvePath(std::ostringstream& svg, const Frame& frame, const std::vector<double>& theta,
               const std::vector<double>& values, const std::string& kind,
               const std::string& colour, const std::string& dash, double width) {
  svg << "<path class=\"curve " << kind << "\" fill=\"none\" stroke=\"" << colour
      << "\" stroke-width=\"" << width << "\"";
  if (!dash.empty()) svg << " stroke-dasharray=\"" << dash << "\"";
  svg << " d=\"";
  // The first point moves the pen and the later ones draw lines; with no points the path data is
  // empty and nothing shows.
  for (std::size_t k = 0; k < theta.size() && k < values.size(); ++k) {
    svg << (k == 0 ? "M" : " L") << Number(frame.X(theta[k]), 2) << ' '
        << Number(frame.Y(values[k]), 2);
  }
  svg << "\"/>\n";
}

// Leaves the svg element open; the caller writes the closing tag after its drawing.
void SvgOpen(std::ostringstream& html, const std::string& id, const std::string& title) {
  html << "<svg id=\"" << id << "\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 "
       << kPlotWidth << ' ' << kPlotHeight << "\" width=\"" << kPlotWidth << "\" height=\""
       << kPlotHeight << "\" role=\"img\" aria-label=\"" << EscapeHtml(title) << "\"><title>"
       << EscapeHtml(title) << "</title>\n";
}

}  // namespace html
}  // namespace qz

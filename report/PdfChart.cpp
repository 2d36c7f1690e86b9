#include "report/PdfChart.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "render/Palette.h"

namespace vx::report {

namespace {

constexpr double kChartHeight = 240;
constexpr double kAxisLabelWidth = 28;  // each side
constexpr double kLegendHeight = 26;
constexpr QRgb kColours[kQuantities] = {kHumidityColor, kTemperatureColor, kDewPointColor};
const char* const kLegendNames[kQuantities] = {
    "Relative humidity (%RH, left)", "Temperature (\u00b0C, right)", "Dew point (\u00b0C, right)"};
// A stretch without polls: shaded over the plot, and a mark under the axis at least this wide
// so that a few seconds in a year still show.
const QColor kGapShade(110, 110, 110, 70);
const QColor kGapMark(200, 0, 0);
constexpr double kGapMarkMinWidth = 1.2;
constexpr double kGapMarkHeight = 3.5;

// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks over `span`.
double NiceStep(double span, int ticks) {
  const double raw = span / ticks;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * p >= raw) return m * p;
  }
  return 10 * p;
}

// One value axis: [Lo, Hi] in Steps steps.
struct TAxis {
  double Lo = 0;
  double Step = 1;
  int Steps = 1;
  double Hi() const { return Lo + Step * Steps; }
};

// The axis over the values drawn of these quantities, `fallback` when there are none.
TAxis AxisOver(const TReportContent& c, std::initializer_list<int> quantities, double fallbackLo,
               double fallbackHi) {
  double lo = INFINITY;
  double hi = -INFINITY;
  for (const auto& col : c.Chart) {
    for (int q : quantities) {
      if (col.Measured[q] == 0) continue;
      lo = std::min(lo, col.Min[q]);
      hi = std::max(hi, col.Max[q]);
    }
  }
  for (const TBandStats& b : c.Stats.Bands) {  // a band's bounds stay in sight
    if (std::find(quantities.begin(), quantities.end(), static_cast<int>(b.Band.Quantity)) ==
            quantities.end() ||
        !std::isfinite(lo)) {
      continue;
    }
    if (!std::isnan(b.Band.Lower)) lo = std::min(lo, b.Band.Lower);
    if (!std::isnan(b.Band.Upper)) hi = std::max(hi, b.Band.Upper);
  }
  if (!std::isfinite(lo)) {
    lo = fallbackLo;
    hi = fallbackHi;
  }
  if (hi - lo < 1) {
    lo -= 0.5;
    hi += 0.5;
  }
  TAxis a;
  a.Step = NiceStep(hi - lo, 6);
  a.Lo = std::floor(lo / a.Step) * a.Step;
  a.Steps = std::max(1, static_cast<int>(std::ceil(hi / a.Step - a.Lo / a.Step - 1e-9)));
  return a;
}

// The plot's geometry and the two scales, rh on the left and °C on the right, their grid lines
// shared.
struct TFrame {
  QRectF Area;
  TAxis Axis[2];  // 0: %RH, 1: °C
  int64_t FromMs = 0;
  int64_t SpanMs = 1;

  static int AxisOf(int q) { return q == 0 ? 0 : 1; }
  double Y(int axis, double v) const {
    const TAxis& a = Axis[axis];
    return Area.bottom() - (v - a.Lo) / (a.Hi() - a.Lo) * Area.height();
  }
  double X(int64_t ms) const {
    return Area.left() +
           static_cast<double>(ms - FromMs) / static_cast<double>(SpanMs) * Area.width();
  }
};

TFrame FrameFor(const TPages& pages, const TReportContent& c) {
  TFrame f;
  f.Area = QRectF(pages.Left() + kAxisLabelWidth, pages.Y() + kLegendHeight,
                  pages.Width() - 2 * kAxisLabelWidth, kChartHeight - kLegendHeight - 16);
  f.Axis[0] = AxisOver(c, {0}, 0, 100);
  f.Axis[1] = AxisOver(c, {1, 2}, 0, 30);
  const int steps = std::max(f.Axis[0].Steps, f.Axis[1].Steps);
  f.Axis[0].Steps = f.Axis[1].Steps = steps;
  f.FromMs = c.Stats.FromMs;
  f.SpanMs = std::max<int64_t>(1, c.Stats.ToMs - c.Stats.FromMs);
  return f;
}

void DrawBands(QPainter& p, const TFrame& f, const TReportContent& c) {
  for (const TBandStats& b : c.Stats.Bands) {
    const int q = static_cast<int>(b.Band.Quantity);
    QColor colour(kColours[q]);
    colour.setAlpha(50);
    const int axis = TFrame::AxisOf(q);
    const double top = std::isnan(b.Band.Upper) ? f.Area.top() : f.Y(axis, b.Band.Upper);
    const double bottom = std::isnan(b.Band.Lower) ? f.Area.bottom() : f.Y(axis, b.Band.Lower);
    p.fillRect(QRectF(f.Area.left(), top, f.Area.width(), bottom - top), colour);
  }
}

void DrawGrid(QPainter& p, const TFrame& f) {
  p.setPen(QPen(QColor(210, 210, 210), 0.4));
  for (int k = 0; k <= f.Axis[0].Steps; ++k) {
    const double y = f.Y(0, f.Axis[0].Lo + k * f.Axis[0].Step);
    p.drawLine(QPointF(f.Area.left(), y), QPointF(f.Area.right(), y));
  }
}

// The envelope where a column holds more than a poll, then the mean line broken at gaps.
void DrawQuantity(QPainter& p, const TFrame& f, const TReportContent& c, int q) {
  const auto n = static_cast<double>(c.Chart.size());
  const int axis = TFrame::AxisOf(q);
  QColor envelope(kColours[q]);
  envelope.setAlpha(140);
  p.setPen(QPen(envelope, f.Area.width() / n));
  QPainterPath line;
  bool open = false;
  for (size_t i = 0; i < c.Chart.size(); ++i) {
    const auto& col = c.Chart[i];
    const double x = f.Area.left() + (static_cast<double>(i) + 0.5) / n * f.Area.width();
    if (col.Measured[q] == 0) {
      open = false;
      continue;
    }
    if (col.Max[q] > col.Min[q])
      p.drawLine(QPointF(x, f.Y(axis, col.Min[q])), QPointF(x, f.Y(axis, col.Max[q])));
    const QPointF at(x, f.Y(axis, col.Mean[q]));
    if (open) {
      line.lineTo(at);
    } else {
      line.moveTo(at);
      line.lineTo(at + QPointF(0.01, 0));
    }
    open = true;
  }
  p.setPen(QPen(QColor(kColours[q]), 1.0));
  p.setBrush(Qt::NoBrush);
  p.drawPath(line);
}

// The listed stretches of every quantity whose stretches are not the humidity's (the probe
// gives all three or none, so mostly the humidity's alone).
std::vector<TStretch> GapsOf(const TStatisticsResult& s) {
  std::vector<TStretch> gaps = s.Quantity[0].Stretches;
  for (int q = 1; q < kQuantities; ++q) {
    if (s.Quantity[q].NotMeasuredMs == s.Quantity[0].NotMeasuredMs) continue;
    gaps.insert(gaps.end(), s.Quantity[q].Stretches.begin(), s.Quantity[q].Stretches.end());
  }
  return gaps;
}

// Over the plot where a stretch spans a column or more; a narrower one has its mark alone (a
// year's hundreds of short pauses would grey the plot over).
void ShadeGaps(QPainter& p, const TFrame& f, const std::vector<TStretch>& gaps, double column) {
  for (const TStretch& g : gaps) {
    const double x0 = f.X(g.StartMs);
    const double x1 = f.X(g.StartMs + g.LengthMs);
    if (x1 - x0 < column) continue;
    p.fillRect(QRectF(x0, f.Area.top(), x1 - x0, f.Area.height()), kGapShade);
  }
}

void MarkGaps(QPainter& p, const TFrame& f, const std::vector<TStretch>& gaps) {
  for (const TStretch& g : gaps) {
    const double x0 = f.X(g.StartMs);
    const double x1 = f.X(g.StartMs + g.LengthMs);
    const double w = std::max(kGapMarkMinWidth, x1 - x0);
    const double mid = (x0 + x1) / 2;
    p.fillRect(QRectF(mid - w / 2, f.Area.bottom() + 0.6, w, kGapMarkHeight), kGapMark);
  }
}

void DrawValueAxes(QPainter& p, const TFrame& f, const TPages& pages, const TNumbers& num) {
  p.setPen(QPen(Qt::black, 0.6));
  p.setBrush(Qt::NoBrush);
  p.drawRect(f.Area);
  p.setFont(Font(7));
  for (int axis = 0; axis < 2; ++axis) {
    const TAxis& a = f.Axis[axis];
    const int decimals = a.Step < 1 ? 1 : 0;
    for (int k = 0; k <= a.Steps; ++k) {
      const double v = a.Lo + k * a.Step;
      const QRectF cell = axis == 0
                              ? QRectF(pages.Left(), f.Y(0, v) - 5, kAxisLabelWidth - 3, 10)
                              : QRectF(f.Area.right() + 3, f.Y(1, v) - 5, kAxisLabelWidth, 10);
      p.drawText(cell, (axis == 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                 num(v, decimals));
    }
  }
  p.setFont(Font(7, true));
  p.drawText(QRectF(pages.Left(), f.Area.top() - 12, kAxisLabelWidth + 10, 10),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%RH"));
  p.drawText(QRectF(f.Area.right() - 10, f.Area.top() - 12, kAxisLabelWidth + 10, 10),
             Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("\u00b0C"));
}

// Time ticks at local midnights (or hours for a short period), at most about ten.
void DrawTimeAxis(QPainter& p, const TFrame& f, const TReportContent& c) {
  const int64_t hour = 3'600'000;
  const int64_t steps[] = {hour,      3 * hour,   6 * hour,   12 * hour, 24 * hour,
                           48 * hour, 168 * hour, 336 * hour, 720 * hour};
  int64_t tick = steps[std::size(steps) - 1];
  for (int64_t s : steps) {
    if (f.SpanMs / s <= 10) {
      tick = s;
      break;
    }
  }
  p.setPen(QPen(Qt::black, 0.6));
  p.setFont(Font(7));
  const double labelTop = f.Area.bottom() + kGapMarkHeight + 1;
  QDateTime at = QDateTime::fromMSecsSinceEpoch(f.FromMs, c.Zone);
  at = tick >= 24 * hour ? QDateTime(at.date(), QTime(0, 0), c.Zone)
                         : QDateTime(at.date(), QTime(at.time().hour(), 0), c.Zone);
  for (int guard = 0; guard < 100 && at.toMSecsSinceEpoch() < c.Stats.ToMs; ++guard) {
    const int64_t ms = at.toMSecsSinceEpoch();
    if (ms >= f.FromMs) {
      const double x = f.X(ms);
      p.drawLine(QPointF(x, f.Area.bottom()), QPointF(x, labelTop));
      const QString label = tick >= 24 * hour ? at.toString(QStringLiteral("MM-dd"))
                                              : at.toString(QStringLiteral("MM-dd HH:mm"));
      p.drawText(QRectF(x - 30, labelTop, 60, 10), Qt::AlignHCenter | Qt::AlignTop, label);
    }
    at = tick >= 24 * hour ? at.addDays(tick / (24 * hour)) : at.addSecs(tick / 1000);
  }
}

// Black text beside a swatch, readable on white whatever the colour.
void DrawLegend(QPainter& p, const TPages& pages) {
  p.setFont(Font(7));
  double x = pages.Left() + kAxisLabelWidth;
  const double y = pages.Y();
  const auto swatch = [&](QColor colour, const QString& name, double width) {
    p.fillRect(QRectF(x, y + 3, 8, 8), colour);
    p.setPen(QPen(Qt::black, 0.3));
    p.drawRect(QRectF(x, y + 3, 8, 8));
    p.drawText(QRectF(x + 11, y, width - 11, 14), Qt::AlignLeft | Qt::AlignVCenter, name);
    x += width;
  };
  for (int q = 0; q < kQuantities; ++q) {
    swatch(QColor(kColours[q]), QString::fromUtf8(kLegendNames[q]), q == 0 ? 128 : 108);
  }
  swatch(kGapMark, QStringLiteral("no polls for 5 s or more"), 110);
}

}  // namespace

double ChartPlotWidth(QPageSize::PageSizeId size) {
  return QPageSize(size).size(QPageSize::Point).width() - 2 * kPageMargin - 2 * kAxisLabelWidth;
}

void DrawChart(TPages& pages, const TReportContent& c, const TNumbers& num) {
  pages.Need(kChartHeight + 10);
  if (QPainter* p = pages.Painter(); p != nullptr) {
    const TFrame frame = FrameFor(pages, c);
    const std::vector<TStretch> gaps = GapsOf(c.Stats);
    p->save();
    p->setClipRect(frame.Area);
    DrawBands(*p, frame, c);
    DrawGrid(*p, frame);
    ShadeGaps(*p, frame, gaps,
              frame.Area.width() / static_cast<double>(std::max<size_t>(1, c.Chart.size())));
    for (int q = 0; q < kQuantities; ++q) DrawQuantity(*p, frame, c, q);
    p->restore();
    DrawValueAxes(*p, frame, pages, num);
    DrawTimeAxis(*p, frame, c);
    MarkGaps(*p, frame, gaps);  // over a tick that falls in a gap
    DrawLegend(*p, pages);
  }
  pages.Advance(kChartHeight);
}

}  // namespace vx::report

#include "render/TrendChart.h"

#include <QPoint>
#include <QString>
#include <array>
#include <span>

#include "platform/format/DisplayFormat.h"
#include "render/CanvasChanges.h"
#include "render/Palette.h"
#include "render/PixelMath.h"

namespace vx {
namespace {

constexpr int kGridLines = 9;
constexpr int kSlotsPerMinute = 120;

// Products of a position and a 64-bit scale are formed in extended precision and truncated, so
// with W = 338 slot 360 lands on x 168: 338 / 720 as a double lies just below 169 / 360.
int SlotX(int slot, double sx) {
  return ClampToInt(TruncMul(slot, sx));
}
int ValueY(int h, double value, double sy) {
  return ClampToInt(h - TruncMul(value, sy));
}

void DrawSeries(TCanvas& canvas, int h, const TRecDataArray& ary, double TRecData::*field,
                double sx, double sy) {
  int first = 0;
  while (first < kRecSlots && !IsPresent(ary[static_cast<size_t>(first)].*field)) ++first;
  if (first == kRecSlots) return;
  canvas.MoveTo(SlotX(first, sx), ValueY(h, ary[static_cast<size_t>(first)].*field, sy));
  // Absent slots are skipped, so one straight line bridges a gap.
  std::array<QPoint, kRecSlots> points;
  size_t count = 0;
  for (int j = 1; j < kRecSlots; ++j) {
    const double v = ary[static_cast<size_t>(j)].*field;
    if (IsPresent(v)) points[count++] = QPoint(SlotX(j, sx), ValueY(h, v, sy));
  }
  canvas.PolyLineTo(std::span(points.data(), count));
}

}  // namespace

void DrawTrendChart(TCanvas& canvas, int w, int h, const TRecDataArray& ary, int recIndex,
                    TDateTime now, const TFormatSettings& fs) {
  static const std::array<QString, kGridLines> kHumidityLabels = {
      QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
      QStringLiteral("40"), QStringLiteral("50"), QStringLiteral("60"),
      QStringLiteral("70"), QStringLiteral("80"), QStringLiteral("90")};
  static const std::array<QString, kGridLines> kTemperatureLabels = {
      QStringLiteral("5"),  QStringLiteral("10"), QStringLiteral("15"),
      QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("30"),
      QStringLiteral("35"), QStringLiteral("40"), QStringLiteral("45")};

  const double sx = static_cast<double>(w) / kRecSlots;
  double sy = static_cast<double>(h) / 100;

  UseBrushColor(canvas, kBlack);
  canvas.FillRect(0, 0, ClampToInt(std::int64_t{w} + 1), h);

  canvas.SetPenStyle(TPenStyle::Dot);
  for (int k = 1; k <= kGridLines; ++k) {
    const int v = 10 * k;
    const int y = ValueY(h, v, sy);
    UsePenColor(canvas, v == 50 ? kRed : kBlue);
    canvas.MoveTo(0, y);
    canvas.LineTo(w, y);
    // Labels after their line: their opaque cells interrupt it.
    UseFontColor(canvas, kYellow);
    canvas.TextOut(5, y - 6, kHumidityLabels[static_cast<size_t>(k - 1)]);
    UseFontColor(canvas, kLime);
    canvas.TextOut(w - 15, y - 6, kTemperatureLabels[static_cast<size_t>(k - 1)]);
  }

  UseFontColor(canvas, kWhite);
  canvas.TextOut(1, 16, QStringLiteral("[%RH]"));
  canvas.TextOut(w - 20, 16, QStringLiteral("[\u2103]"));

  // One vertical line a minute, still blue and dotted.
  for (int k = 1; k <= 5; ++k) {
    const int x = SlotX(kSlotsPerMinute * k, sx);
    canvas.MoveTo(x, h);
    canvas.LineTo(x, 0);
  }

  // Slot 0 is always labelled; the label under line k shows slot 120k - 1, the last slot
  // before that line, once a tick has stamped it.
  canvas.TextOut(0, h - 16, FormatDateTime(u"hh:mm", ary[0].Stamp, fs));
  for (int k = 1; k <= 6; ++k) {
    const TDateTime stamp = ary[static_cast<size_t>(kSlotsPerMinute * k - 1)].Stamp;
    if (stamp > 0)
      canvas.TextOut(SlotX(kSlotsPerMinute * k, sx), h - 16, FormatDateTime(u"hh:mm", stamp, fs));
  }

  // Before the first tick (recIndex -1) there is no current slot: the header then shows the
  // absent value rather than reading outside the history.
  const bool hasCurrent = recIndex >= 0 && recIndex < kRecSlots;
  const TRecData current =
      hasCurrent ? ary[static_cast<size_t>(recIndex)] : TRecData{NoValue, NoValue, NoValue, 0};
  QString header = FormatDateTime(u"[ yyyy/mm/dd hh:mm:ss ]  ", now, fs);
  header += FormatFloat1(current.RH, fs.DecimalSeparator);
  header += u" %RH: ";
  header += FormatFloat1(current.Temp, fs.DecimalSeparator);
  header += u" \u2103: ";
  header += FormatFloat1(current.DP, fs.DecimalSeparator);
  header += u" \u2103DP";
  canvas.TextOut(20, 1, header);

  canvas.SetPenStyle(TPenStyle::Solid);
  UsePenColor(canvas, kYellow);
  DrawSeries(canvas, h, ary, &TRecData::RH, sx, sy);
  sy = static_cast<double>(h) / 50;
  UsePenColor(canvas, kLime);
  DrawSeries(canvas, h, ary, &TRecData::Temp, sx, sy);
  UsePenColor(canvas, kAqua);
  DrawSeries(canvas, h, ary, &TRecData::DP, sx, sy);
}

}  // namespace vx

/*
 * Draws a log's climate values, or a figure derived from them, over time, and turns mouse and
 * keyboard input into changes of the view. Paint() serves both the screen and the exported image:
 * scales and axes come first, then either single polls or one block per grid column, then the
 * stretches without polls. Grid, envelope, gaps and derived columns are cached in members that
 * const methods renew when what they were built from has changed. Moves made by hand go through
 * Move(), which also announces them.
 */
#include "logview/LogPlot.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "logview/LogTexts.h"
#include "logview/TimeAxis.h"
#include "platform/format/FormatSettings.h"
#include "render/Palette.h"

namespace vx {
namespace {

constexpr int kLeftMargin = 40;
constexpr int kRightMargin = 40;
constexpr int kTopMargin = 20;
constexpr int kBottomMargin = 26;  // the time's labels and the row of stretches without polls
constexpr int kGridSteps = 10;
constexpr double kWheelZoom = 1.25;  // one wheel notch
constexpr double kKeyZoom = 2.0;
constexpr int kMinRubberBandPx = 4;

// Indexed by the same q as the Values of a poll or a column, so the order here must stay that of
// TQuantity.
constexpr std::array<QRgb, kQuantityCount> kLineColors = {kHumidityColor, kTemperatureColor,
                                                          kDewPointColor};

// The min-to-max band: the line colour at 45 %, added onto what is there, so overlapping
// bands stay visible and a band alone on black has exactly this colour.
QRgb BandColor(QRgb c) {
  // 115 of 255 is 45 %: a channel of 200 becomes 200 * 115 / 255 = 90. Where two bands overlap the
  // painter adds the channels, up to 255.
  constexpr int kShare = 115;
  return qRgb(qRed(c) * kShare / 255, qGreen(c) * kShare / 255, qBlue(c) * kShare / 255);
}

std::size_t Index(int q) {
  return static_cast<std::size_t>(q);
}

// A run of a line's points, then empties it: one point alone is a dot.
void FlushRun(QPainter& painter, std::vector<QPoint>& run) {
  if (run.size() == 1) painter.drawPoint(run.front());
  if (run.size() > 1) painter.drawPolyline(run.data(), static_cast<int>(run.size()));
  run.clear();
}

QPen DottedPen(QRgb color) {
  QPen pen{QColor(color)};
  pen.setStyle(Qt::DotLine);
  pen.setCosmetic(true);
  return pen;
}

}  // namespace

// Takes the smallest step whose ten grid steps reach from a multiple of it, at or below both lo
// and zero, up to hi. For -12 to 35 a step of 5 starts at -15 and ends at 35, which just fits.
// Written as !(lo <= hi), the first test also catches NaN and gives the default scale, as does
// data within 0 to 50.
TCelsiusScale CelsiusScaleFor(double lo, double hi) {
  if (!(lo <= hi) || (lo >= 0 && hi <= 50)) return {};
  for (const double step : {5.0, 10.0, 20.0, 50.0, 100.0}) {
    const double from = std::floor(std::min(lo, 0.0) / step) * step;
    if (from + kGridSteps * step >= hi) return {from, step};
  }
  return {std::floor(lo / 100) * 100, std::ceil((hi - lo) / 1000) * 100};
}

// Tries steps of 1, 2 and 5 times each power of ten from fine to coarse, so the first that fits
// spreads the data widest. For 3 to 17, a step of 1 ends at 13 and is too short; a step of 2
// starts at 2 and ends at 22, so the scale is {2, 2, 10}.
TLinearScale LinearScaleFor(double lo, double hi) {
  if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi)) return {};
  if (hi == lo) hi = lo + 1;  // a flat line still gets an axis around it
  for (double power = 1e-3; power <= 1e9; power *= 10) {
    for (const double unit : {1.0, 2.0, 5.0}) {
      const double step = unit * power;
      const double from = std::floor(lo / step) * step;
      if (from + kGridSteps * step >= hi) return {from, step, kGridSteps};
    }
  }
  return {};
}

TLogPlot::TLogPlot(const ILogSource& source, QWidget* parent) : QWidget(parent), source_(source) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends moves only while a button is held, and neither the pointer line nor
  // PointerAt would follow a free pointer.
  setMouseTracking(true);
  setMinimumSize(320, 200);
  // Qt then doesn't clear the widget before painting, so Paint() has to cover all of it; its
  // opening fillRect() does.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLogPlot::SetBands(std::vector<TBandShade> bands) {
  bands_ = std::move(bands);
  update();
}

QString TLogPlot::Notice() const {
  if (!source_.Span().Empty()) return {};
  // Before the first poll is read, saying there is none would be a guess.
  return source_.Progress() < 1 ? QStringLiteral("Reading the log\u2026")
                                : QStringLiteral("No polls in this log yet");
}

// Sets the view without emitting ViewMoved, so a caller that follows that signal gets no echo of
// its own change. Move() is the variant that tells.
void TLogPlot::SetView(const TViewRange& view) {
  if (view == view_) return;
  view_ = view;
  update();
}

// Width and height are at least 1, since the conversions between pixels and time divide by the
// width. A widget of 800 x 400 gets a plot of 720 x 354 at (40, 20).
QRect TLogPlot::PlotRectFor(const QSize& size) {
  return QRect(kLeftMargin, kTopMargin, std::max(1, size.width() - kLeftMargin - kRightMargin),
               std::max(1, size.height() - kTopMargin - kBottomMargin));
}

TCelsiusScale TLogPlot::Celsius() const {
  // The whole log's extremes, so the axis stays put while the user moves.
  const TLogSpan span = source_.Span();
  if (span.Empty()) return {};
  // One column over the whole span is enough for the extremes; the end is exclusive, hence the + 1
  // that takes in the last poll.
  const auto whole = source_.Envelope(span.FirstMs, span.LastMs + 1, 1);
  double lo = 0;
  double hi = 0;
  bool any = false;
  for (const TEnvelopeColumn& c : whole) {
    // Temperature and dew point share the °C axis; humidity, index 0, has its own fixed one.
    for (const int q : {1, 2}) {
      const TColumnValues& v = c.Values[Index(q)];
      if (v.Count == 0) continue;
      lo = any ? std::min(lo, v.Min) : v.Min;
      hi = any ? std::max(hi, v.Max) : v.Max;
      any = true;
    }
  }
  return any ? CelsiusScaleFor(lo, hi) : TCelsiusScale{};
}

// Maps a value to a pixel row, with 0 % of the scale on the plot's bottom row and 100 % on its top
// row. In a plot 354 high from row 20, the bottom is 373: 50 %RH gives floor(0.5 * 353 + 0.5) =
// 177, so row 196. The clamp comes before the cast to int, because a double too large for an int
// has no defined conversion.
int TLogPlot::RowIn(const QRect& plot, TQuantity q, double value,
                    const TCelsiusScale& celsius) const {
  const double share =
      q == TQuantity::Humidity ? value / 100 : (value - celsius.From) / (kGridSteps * celsius.Step);
  const double row = plot.bottom() - std::floor(share * (plot.height() - 1) + 0.5);
  // Far outside values are drawn just outside the plot (clipped), never wrapped.
  return static_cast<int>(std::clamp(row, plot.top() - 2.0, plot.bottom() + 2.0));
}

int TLogPlot::RowOf(TQuantity q, double value) const {
  return RowIn(PlotRect(), q, value, Celsius());
}

std::int64_t TLogPlot::InstantAtColumn(int column) const {
  const int columns = PlotRect().width();
  // Multiplied before dividing: 1000 ms over 720 columns would otherwise be cut to 1 ms a column,
  // and the last columns would fall 280 ms short.
  return view_.FromMs + view_.Width() * column / columns;
}

std::int64_t TLogPlot::InstantAtX(int x) const {
  const QRect plot = PlotRect();
  return view_.FromMs +
         std::llround(static_cast<double>(view_.Width()) * (x - plot.left()) / plot.width());
}

// Rebuilds the grid when the view or the plot's width has changed or no grid exists yet. The
// reference is to the cached member, so its contents change with the next rebuild.
const TColumnGrid& TLogPlot::Grid() const {
  const int width = PlotRect().width();
  if (gridView_ != view_ || gridWidth_ != width || grid_.Edges.empty()) {
    grid_ = ColumnGridFor(view_.FromMs, view_.ToMs, width);
    gridView_ = view_;
    gridWidth_ = width;
  }
  return grid_;
}

const std::vector<TEnvelopeColumn>& TLogPlot::GridEnvelope() const {
  const TColumnGrid& grid = Grid();
  // Read before the envelope is asked for: if more of the log arrives in between, the stored
  // number is already old and the next call asks again. Read afterwards, it could mark older
  // values as current.
  const std::uint64_t revision = source_.Revision();
  if (envelopeEdges_ != grid.Edges || envelopeRevision_ != revision) {
    envelope_ = source_.Envelope(grid.Edges);
    envelopeEdges_ = grid.Edges;
    envelopeRevision_ = revision;
  }
  return envelope_;
}

// The right end of a column is found by the same rounding as the left end of the next, so
// neighbours meet without a hole. A column that rounds to no width still gets one pixel, which may
// then be shared with its neighbour.
std::pair<int, int> TLogPlot::ColumnPixels(const QRect& plot, int column) const {
  const auto& edges = Grid().Edges;
  const double pxPerMs = static_cast<double>(plot.width()) / static_cast<double>(view_.Width());
  const auto xOf = [&](std::int64_t ms) {
    return plot.left() +
           static_cast<int>(std::lround(static_cast<double>(ms - view_.FromMs) * pxPerMs));
  };
  // Each pixel shows the column that covers most of it.
  const int first = xOf(edges[Index(column)]);
  return {first, std::max(first + 1, xOf(edges[Index(column + 1)]))};
}

// Keyed by view and revision only; the plot's width doesn't matter, since GapPixels() works out
// the pixels at each use.
const std::vector<TPollGap>& TLogPlot::ViewGaps() const {
  const std::uint64_t revision = source_.Revision();
  if (gapsView_ != view_ || gapsRevision_ != revision) {
    gaps_ = source_.Gaps(view_.FromMs, view_.ToMs);
    gapsView_ = view_;
    gapsRevision_ = revision;
  }
  return gaps_;
}

// A gap may begin long before the view or end long after it, so its ends are held two pixels
// outside the plot before the cast. With a day over 720 pixels each pixel is 120 s; a gap of 5 s
// would mostly vanish, but is given one pixel.
std::pair<int, int> TLogPlot::GapPixels(const QRect& plot, const TPollGap& gap) const {
  const double pxPerMs = static_cast<double>(plot.width()) / static_cast<double>(view_.Width());
  const auto xOf = [&](std::int64_t ms) {
    const double x = std::floor(static_cast<double>(ms - view_.FromMs) * pxPerMs);
    return plot.left() + static_cast<int>(std::clamp(x, -2.0, plot.width() + 2.0));
  };
  const int first = xOf(gap.FromMs);
  return {first, std::max(first + 1, xOf(gap.ToMs))};
}

void TLogPlot::PaintGaps(QPainter& painter, const QRect& plot) const {
  const QRect row = GapRowFor(plot);
  painter.save();
  painter.setClipRect(row);
  for (const TPollGap& gap : ViewGaps()) {
    const auto [x0, x1] = GapPixels(plot, gap);
    painter.fillRect(x0, row.top(), x1 - x0, row.height(), QColor(kRed));
  }
  painter.restore();
}

// Uses the pixels PaintGaps() draws, so what is found matches the mark seen. When several gaps
// fall into one pixel the longest is reported, and of equal ones the first.
std::optional<TPollGap> TLogPlot::GapAt(int x) const {
  const QRect plot = PlotRect();
  std::optional<TPollGap> found;
  for (const TPollGap& gap : ViewGaps()) {
    const auto [x0, x1] = GapPixels(plot, gap);
    if (x >= x0 && x < x1 && (!found || gap.LengthMs > found->LengthMs)) found = gap;
  }
  return found;
}

// Gives the polls when they are sparse enough to be drawn one by one, or nothing when the columns
// should be drawn instead. Painting and DerivedScale() both ask here, so that scale fits what is
// drawn.
std::optional<std::vector<TLogPoll>> TLogPlot::PollsDrawn(const QRect& plot) const {
  if (view_.Width() / plot.width() >= kPollsBelowMsPerColumn) return std::nullopt;
  // About four polls a pixel and some spare: 2944 for a plot of 720. An answer that reaches the
  // limit may have been cut short and is not used.
  const auto limit = static_cast<std::size_t>(plot.width()) * 4 + 64;
  // Asked for a little beyond both edges, so that lines run on to the edge of the plot instead of
  // starting at the first poll inside it.
  std::vector<TLogPoll> polls = source_.Polls(view_.FromMs - kGapMs, view_.ToMs + kGapMs, limit);
  // Denser than expected, or none in hand yet (read meanwhile, or a gap): the envelope serves.
  if (polls.size() >= limit || polls.empty()) return std::nullopt;
  return polls;
}

bool TLogPlot::DrawsPolls() const {
  return view_.Width() / PlotRect().width() < kPollsBelowMsPerColumn;
}

// Paints at the widget's present size through the same Paint() as the screen. The rubber band
// belongs to paintEvent() and so stays out of the image, too.
QImage TLogPlot::Render() const {
  QImage image(size(), QImage::Format_RGB32);
  QPainter painter(&image);
  Paint(painter, size());
  return image;
}

void TLogPlot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter, size());
  const QRect plot = PlotRect();
  // pointerX_ is -1 while the pointer is away, which lies left of the plot, so no line is drawn
  // then.
  if (pointerX_ >= plot.left() && pointerX_ <= plot.right() && drag_ == TDrag::None) {
    // The column the read-out speaks of, added on so it hides nothing of the data; on screen
    // only, never in the exported image.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setPen(QColor(70, 70, 70));
    painter.drawLine(pointerX_, plot.top(), pointerX_, plot.bottom());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  if (drag_ == TDrag::Zoom) {
    // A drag may end outside the plot or run from right to left; ordering and clamping the ends
    // keeps the rectangle inside.
    const int x0 = std::clamp(std::min(dragStart_.x(), dragNow_.x()), plot.left(), plot.right());
    const int x1 = std::clamp(std::max(dragStart_.x(), dragNow_.x()), plot.left(), plot.right());
    painter.setPen(QColor(kWhite));
    painter.setBrush(QColor(255, 255, 255, 40));
    painter.drawRect(QRect(QPoint(x0, plot.top()), QPoint(x1, plot.bottom())));
  }
}

void TLogPlot::Paint(QPainter& painter, const QSize& size) const {
  const QRect plot = PlotRectFor(size);
  painter.fillRect(QRect(QPoint(0, 0), size), QColor(kBlack));
  // The axes and the data must be given the same scale, so it is worked out once here and passed
  // on.
  const TCelsiusScale celsius = Celsius();
  TLinearScale derivedScale;
  if (chart_ == TChartQuantity::Climate) {
    PaintAxes(painter, plot, celsius);
  } else {
    derivedScale = DerivedScale();
    PaintDerivedAxes(painter, plot, derivedScale);
  }
  // The axes are already drawn when a notice takes the place of the data, so an empty log shows an
  // empty chart and not a blank window.
  if (const QString notice = Notice(); !notice.isEmpty()) {
    painter.setPen(QColor(kWhite));
    painter.drawText(plot, Qt::AlignCenter, notice);
    return;
  }
  if (chart_ != TChartQuantity::Climate) {
    painter.save();
    painter.setClipRect(plot);
    PaintDerived(painter, plot, derivedScale);
    painter.restore();
    if (source_.Progress() >= 1) PaintGaps(painter, plot);
    return;
  }

  painter.save();
  painter.setClipRect(plot);
  // Drawn before the data because the shades are opaque and would cover it.
  PaintBands(painter, plot, celsius);
  const std::optional<std::vector<TLogPoll>> polls = PollsDrawn(plot);
  if (polls) {
    PaintPolls(painter, plot, *polls, celsius);
  } else {
    PaintEnvelope(painter, plot, celsius);
  }
  painter.restore();
  // The stretches without polls are known once the log is read.
  if (source_.Progress() >= 1) PaintGaps(painter, plot);
}

void TLogPlot::PaintDerivedAxes(QPainter& painter, const QRect& plot,
                                const TLinearScale& scale) const {
  const QFontMetrics fm = painter.fontMetrics();
  const int half = fm.ascent() / 2;
  const QChar point = TFormatSettings::System().DecimalSeparator;
  for (int k = 0; k <= scale.Steps; ++k) {
    // Multiplied out for each line instead of added up, so that rounding errors don't grow along
    // the axis. Six significant digits in the label hide what is left: 3 * 0.1 prints as 0.3.
    const double value = scale.From + k * scale.Step;
    const int y = ScaleRowIn(plot, value, scale);
    if (k > 0 && k < scale.Steps) {
      painter.setPen(DottedPen(kBlue));
      painter.drawLine(plot.left(), y, plot.right(), y);
    }
    painter.setPen(QColor(kDerivedColor));
    QString label = QString::number(value, 'g', 6);
    label.replace(u'.', point);
    painter.drawText(plot.left() - 4 - fm.horizontalAdvance(label), y + half, label);
    painter.drawText(plot.right() + 5, y + half, label);
  }
  painter.setPen(QColor(kWhite));
  const QString unit = chart_ == TChartQuantity::PreservationIndex ? QStringLiteral("[years]")
                       : chart_ == TChartQuantity::WoodEmc         ? QStringLiteral("[% EMC]")
                                                                   : QStringLiteral("[index]");
  painter.drawText(2, fm.ascent() + 2, unit);
  PaintTimeAxis(painter, plot);
}

void TLogPlot::PaintAxes(QPainter& painter, const QRect& plot, const TCelsiusScale& celsius) const {
  const QFontMetrics fm = painter.fontMetrics();
  const int half = fm.ascent() / 2;
  for (int k = 0; k <= kGridSteps; ++k) {
    const int y = RowIn(plot, TQuantity::Humidity, 10.0 * k, celsius);
    if (k > 0 && k < kGridSteps) {
      painter.setPen(DottedPen(kBlue));  // no line stands out: none of them is a limit
      painter.drawLine(plot.left(), y, plot.right(), y);
    }
    painter.setPen(QColor(kHumidityColor));
    const QString rh = QString::number(10 * k);
    painter.drawText(plot.left() - 4 - fm.horizontalAdvance(rh), y + half, rh);
    painter.setPen(QColor(kTemperatureColor));
    painter.drawText(plot.right() + 5, y + half, QString::number(celsius.From + k * celsius.Step));
  }
  painter.setPen(QColor(kWhite));
  painter.drawText(2, fm.ascent() + 2, QStringLiteral("[%RH]"));
  const QString c = QStringLiteral("[\u00b0C]");
  painter.drawText(plot.right() + 5, fm.ascent() + 2, c);
  PaintTimeAxis(painter, plot);
}

void TLogPlot::PaintTimeAxis(QPainter& painter, const QRect& plot) const {
  const QFontMetrics fm = painter.fontMetrics();
  const auto ticks = TimeTicks(view_.FromMs, view_.ToMs, plot.width());
  for (const TTimeTick& tick : ticks) {
    const int x = plot.left() + static_cast<int>(static_cast<double>(tick.Ms - view_.FromMs) *
                                                 plot.width() / view_.Width());
    painter.setPen(DottedPen(kBlue));
    painter.drawLine(x, plot.top(), x, plot.bottom());
    painter.setPen(QColor(kWhite));
    const int w = fm.horizontalAdvance(tick.Label);
    // The label is centred on its tick but pushed inward at the edges of the widget. The inner
    // max() keeps the upper limit from dropping below 0, which clamp() doesn't allow.
    const int left = std::clamp(x - w / 2, 0, std::max(0, plot.right() + kRightMargin - w));
    painter.drawText(left, GapRowFor(plot).bottom() + 2 + fm.ascent(), tick.Label);
  }
  painter.setPen(QColor(90, 90, 90));
  painter.setBrush(Qt::NoBrush);
  // drawRect() with a thin pen outlines one pixel more than the rectangle's width and height, so
  // this frame runs just outside the plot on all four sides and covers no data.
  painter.drawRect(plot.adjusted(-1, -1, 0, 0));
}

void TLogPlot::PaintEnvelope(QPainter& painter, const QRect& plot,
                             const TCelsiusScale& celsius) const {
  const std::vector<TEnvelopeColumn>& envelope = GridEnvelope();
  const int columns = static_cast<int>(envelope.size());
  // Goes first, so that bands and mean lines of columns already read lie on top of the shade.
  if (source_.Progress() < 1) PaintNotReadYet(painter, plot, envelope);
  // Bands first, added together, then the mean lines on top.
  painter.setCompositionMode(QPainter::CompositionMode_Plus);
  for (int q = 0; q < kQuantityCount; ++q) {
    const QColor band(BandColor(kLineColors[Index(q)]));
    for (int c = 0; c < columns; ++c) {
      const TColumnValues& v = envelope[Index(c)].Values[Index(q)];
      if (v.Count == 0) continue;
      const int top = RowIn(plot, static_cast<TQuantity>(q), v.Max, celsius);
      const int bottom = RowIn(plot, static_cast<TQuantity>(q), v.Min, celsius);
      const auto [x0, x1] = ColumnPixels(plot, c);
      // The maximum has the smaller row number, since rows count downward. The + 1 counts both end
      // rows, so a column whose minimum equals its maximum is still one pixel high.
      painter.fillRect(x0, top, x1 - x0, bottom - top + 1, band);
    }
  }
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  std::vector<QPoint> run;
  for (int q = 0; q < kQuantityCount; ++q) {
    QPen pen{QColor(kLineColors[Index(q)])};
    pen.setCosmetic(true);
    painter.setPen(pen);
    for (int c = 0; c < columns; ++c) {
      // The line joins column means, each held level across its column's pixels: a column of one
      // pixel adds one point, a wider one two. The run is shared by the quantities and must be
      // flushed after each, or the next would start from the last one's end.
      const TColumnValues& v = envelope[Index(c)].Values[Index(q)];
      if (v.Count == 0) {
        FlushRun(painter, run);  // a gap is never bridged
        continue;
      }
      const auto [x0, x1] = ColumnPixels(plot, c);
      const int y = RowIn(plot, static_cast<TQuantity>(q), v.Mean, celsius);
      run.emplace_back(x0, y);
      if (x1 - x0 > 1) run.emplace_back(x1 - 1, y);  // the mean holds for the whole column
    }
    FlushRun(painter, run);
  }
}

void TLogPlot::PaintBands(QPainter& painter, const QRect& plot,
                          const TCelsiusScale& celsius) const {
  for (const TBandShade& band : bands_) {
    const QRgb color = kLineColors[Index(static_cast<int>(band.Quantity))];
    // A band with one bound missing is shaded to the edge of the plot on that side and gets no
    // dashed line there.
    const int top = band.Upper ? RowIn(plot, band.Quantity, *band.Upper, celsius) : plot.top();
    const int bottom =
        band.Lower ? RowIn(plot, band.Quantity, *band.Lower, celsius) : plot.bottom();
    // A faint shade between the bounds and a dashed line on each, so the data stays on top.
    painter.fillRect(QRect(QPoint(plot.left(), top), QPoint(plot.right(), bottom)),
                     QColor(qRed(color) / 6, qGreen(color) / 6, qBlue(color) / 6));
    QPen pen{QColor(color)};
    pen.setStyle(Qt::DashLine);
    pen.setCosmetic(true);
    painter.setPen(pen);
    if (band.Upper) painter.drawLine(plot.left(), top, plot.right(), top);
    if (band.Lower) painter.drawLine(plot.left(), bottom, plot.right(), bottom);
  }
}

void TLogPlot::PaintNotReadYet(QPainter& painter, const QRect& plot,
                               const std::vector<TEnvelopeColumn>& envelope) const {
  // While a first open reads, a column without polls may only not have been read: shaded and
  // labelled, never black like a stretch without polls.
  const auto empty = [&](std::size_t c) {
    // A column counts as empty only when none of its quantities has a value; a single one with
    // values is enough to leave it unshaded.
    return std::all_of(envelope[c].Values.begin(), envelope[c].Values.end(),
                       [](const TColumnValues& v) { return v.Count == 0; });
  };
  std::pair<int, int> widest{0, 0};
  for (std::size_t c = 0; c < envelope.size();) {
    if (!empty(c)) {
      ++c;
      continue;
    }
    const int x0 = ColumnPixels(plot, static_cast<int>(c)).first;
    while (c < envelope.size() && empty(c)) ++c;
    // The inner loop has stopped on the first column that is not empty, or past the end, so the
    // last empty one is c - 1. Neighbouring empty columns thus form one shade, and the widest is
    // kept for the label.
    const int x1 = ColumnPixels(plot, static_cast<int>(c) - 1).second;
    painter.fillRect(x0, plot.top(), x1 - x0, plot.height(), QColor(kNotReadYetColor));
    if (x1 - x0 > widest.second - widest.first) widest = {x0, x1};
  }
  if (widest.second <= widest.first) return;
  // Over the widest shade where it fits, else on a patch of the shade in the plot's corner.
  const QString label = NotReadYetText();
  const QFontMetrics fm = painter.fontMetrics();
  const int width = fm.horizontalAdvance(label) + 8;
  QRect at(widest.first, plot.top(), widest.second - widest.first, plot.height());
  if (at.width() < width) {
    // The label is wider than the widest shade, so it gets a patch of its own, sized to the text.
    at = QRect(plot.left() + 4, plot.top() + 4, width, fm.height() + 4);
    painter.fillRect(at, QColor(kNotReadYetColor));
  }
  painter.setPen(QColor(200, 200, 200));
  painter.drawText(at, Qt::AlignCenter, label);
}

void TLogPlot::PaintPolls(QPainter& painter, const QRect& plot, const std::vector<TLogPoll>& polls,
                          const TCelsiusScale& celsius) const {
  const double pxPerMs = static_cast<double>(plot.width()) / view_.Width();
  std::vector<QPoint> run;
  for (int q = 0; q < kQuantityCount; ++q) {
    QPen pen{QColor(kLineColors[Index(q)])};
    pen.setCosmetic(true);
    painter.setPen(pen);
    std::int64_t lastMs = 0;
    for (const TLogPoll& poll : polls) {
      const auto& value = poll.Values[Index(q)];
      // The line is broken before the new point is added, either where this quantity has no value
      // or where more than kGapMs lies between two of its points. lastMs counts only while the run
      // holds points, which is why that is tested first. One quantity missing doesn't break the
      // lines of the others.
      if (!value || (!run.empty() && poll.InstantMs - lastMs > kGapMs)) FlushRun(painter, run);
      if (!value) continue;
      const double dx = std::floor(static_cast<double>(poll.InstantMs - view_.FromMs) * pxPerMs);
      // Polls fetched from beyond the view are held at most ten pixels outside the plot, where the
      // clip hides them, and the cast stays in range.
      const int x = plot.left() + static_cast<int>(std::clamp(dx, -10.0, plot.width() + 10.0));
      run.emplace_back(x, RowIn(plot, static_cast<TQuantity>(q), *value, celsius));
      lastMs = poll.InstantMs;
    }
    FlushRun(painter, run);
  }
}

void TLogPlot::SetChartQuantity(TChartQuantity quantity) {
  if (quantity == chart_) return;
  chart_ = quantity;
  update();
}

// Keeps the hours along with the range they were worked out for; MouldShown() compares that range
// with the view before they are used. A repaint is needed only while the mould chart is up.
void TLogPlot::SetMould(const TViewRange& on, std::vector<TMouldHour> hours) {
  mouldRange_ = on;
  mould_ = std::move(hours);
  if (chart_ == TChartQuantity::MouldIndex) update();
}

void TLogPlot::ClearMould() {
  mouldRange_.reset();
  mould_.clear();
  if (chart_ == TChartQuantity::MouldIndex) update();
}

bool TLogPlot::MouldShown() const {
  // Both the view and the log's span enter the comparison, so moving the view or a growing log can
  // make the stored hours out of date. They are then withheld, not drawn against the wrong range.
  return mouldRange_ && *mouldRange_ == OnTheLog(view_, source_.Span());
}

// The mould index has no TDerived of its own and would come out as the preservation index here.
// The methods that call this, directly or through DerivedGrid(), branch off for mould first; a new
// caller has to do the same.
TDerived TLogPlot::Derived() const {
  return chart_ == TChartQuantity::WoodEmc ? TDerived::WoodEmc : TDerived::PreservationIndex;
}

const std::vector<TDerivedColumn>& TLogPlot::DerivedGrid() const {
  const TColumnGrid& grid = Grid();
  const std::vector<TEnvelopeColumn>& envelope = GridEnvelope();
  const std::uint64_t revision = source_.Revision();
  // The chart is part of the key, since preservation index and wood EMC are formed from the same
  // edges and envelope.
  if (derivedEdges_ == grid.Edges && derivedRevision_ == revision && derivedChart_ == chart_)
    return derived_;
  std::vector<TLogPoll> polls;
  const int columns = grid.Columns();
  if (columns > 0 &&
      (grid.Edges.back() - grid.Edges.front()) / columns <= kDerivedExactUpToMsPerColumn) {
    // Short columns: their polls are few enough to be asked for, and the exact figure formed.
    const std::int64_t from = grid.Edges.front();
    const std::int64_t to = grid.Edges.back();
    // Room for one poll every 250 ms and 64 more: an hour allows 14464. Where fewer polls come
    // back than the envelope counted, DerivedColumns() gives that column a bound instead of an
    // exact range.
    polls = source_.Polls(from, to, static_cast<std::size_t>((to - from) / 250 + 64));
  }
  derived_ = DerivedColumns(Derived(), grid.Edges, envelope, polls);
  derivedEdges_ = grid.Edges;
  derivedRevision_ = revision;
  derivedChart_ = chart_;
  return derived_;
}

// Fits the axis to what the view shows, so unlike the Celsius axis it can change as the user
// moves. The mould index has a fixed scale from 0 to 6.
TLinearScale TLogPlot::DerivedScale() const {
  if (chart_ == TChartQuantity::MouldIndex) return {0, 1, 6};  // the index's grades
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  const auto take = [&](double v) {
    // An open bound is infinite and would leave LinearScaleFor() without a usable range, so the
    // axis follows the finite values only.
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  if (const auto polls = PollsDrawn(PlotRect())) {
    for (const TLogPoll& poll : *polls) {
      const auto& t = poll.Values[Index(static_cast<int>(TQuantity::Temperature))];
      const auto& rh = poll.Values[Index(static_cast<int>(TQuantity::Humidity))];
      if (!t || !rh) continue;
      if (const auto v = DerivedOf(Derived(), *t, *rh)) take(*v);
    }
  } else {
    for (const TDerivedColumn& c : DerivedGrid()) {
      if (c.Kind == TDerivedColumn::TKind::None) continue;
      take(c.Min);
      take(c.Max);
    }
  }
  // lo is still above hi when no finite value was found. EMC then gets an axis from 0 to 20, the
  // preservation index the default one.
  if (lo > hi) return chart_ == TChartQuantity::WoodEmc ? TLinearScale{0, 2, 10} : TLinearScale{};
  return LinearScaleFor(lo, hi);
}

int TLogPlot::ScaleRowIn(const QRect& plot, double value, const TLinearScale& scale) const {
  const double share = (value - scale.From) / (scale.Steps * scale.Step);
  const double row = plot.bottom() - std::floor(share * (plot.height() - 1) + 0.5);
  // An infinite value normally ends in the clamp below, two pixels above the plot. In a plot one
  // pixel high, infinity times zero is NaN, which would pass through clamp() unchanged and has no
  // defined cast to int.
  if (std::isnan(row)) return plot.top() - 2;  // an open bound, +infinity
  return static_cast<int>(std::clamp(row, plot.top() - 2.0, plot.bottom() + 2.0));
}

int TLogPlot::DerivedRowOf(double value) const {
  return ScaleRowIn(PlotRect(), value, DerivedScale());
}

// Takes the first form that applies: the mould curve, a line through single polls, or a block per
// column. The legend comes after the columns, because only then is it known whether exact ranges,
// bounds or both were drawn.
void TLogPlot::PaintDerived(QPainter& painter, const QRect& plot, const TLinearScale& scale) const {
  if (chart_ == TChartQuantity::MouldIndex) {
    PaintMould(painter, plot, scale);
    return;
  }
  if (const auto polls = PollsDrawn(plot)) {
    PaintDerivedPolls(painter, plot, *polls, scale);
    PaintLegend(painter, plot, true, false);
    return;
  }
  bool exact = false;
  bool bound = false;
  const std::vector<TDerivedColumn>& columns = DerivedGrid();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const TDerivedColumn& d = columns[c];
    if (d.Kind == TDerivedColumn::TKind::None) continue;  // a gap stays black
    const bool isExact = d.Kind == TDerivedColumn::TKind::Exact;
    exact = exact || isExact;
    bound = bound || !isExact;
    // An open bound is drawn to just above the plot, so the clipped block reaches the top edge.
    const int top = std::isinf(d.Max) ? plot.top() - 2 : ScaleRowIn(plot, d.Max, scale);
    const int bottom = ScaleRowIn(plot, d.Min, scale);
    const auto [x0, x1] = ColumnPixels(plot, static_cast<int>(c));
    painter.fillRect(x0, top, x1 - x0, bottom - top + 1,
                     QColor(isExact ? kDerivedColor : kDerivedBoundBand));
  }
  PaintLegend(painter, plot, exact, bound);
}

void TLogPlot::PaintDerivedPolls(QPainter& painter, const QRect& plot,
                                 const std::vector<TLogPoll>& polls,
                                 const TLinearScale& scale) const {
  const double pxPerMs = static_cast<double>(plot.width()) / view_.Width();
  QPen pen{QColor(kDerivedColor)};
  pen.setCosmetic(true);
  painter.setPen(pen);
  std::vector<QPoint> run;
  std::int64_t lastMs = 0;
  for (const TLogPoll& poll : polls) {
    const auto& t = poll.Values[Index(static_cast<int>(TQuantity::Temperature))];
    const auto& rh = poll.Values[Index(static_cast<int>(TQuantity::Humidity))];
    // The figure needs temperature and humidity of the same poll; if either is missing or the pair
    // is outside the formula's range, the line breaks as it does at a gap.
    const std::optional<double> value =
        t && rh ? DerivedOf(Derived(), *t, *rh) : std::optional<double>{};
    if (!value || (!run.empty() && poll.InstantMs - lastMs > kGapMs)) FlushRun(painter, run);
    if (!value) continue;
    const double dx = std::floor(static_cast<double>(poll.InstantMs - view_.FromMs) * pxPerMs);
    const int x = plot.left() + static_cast<int>(std::clamp(dx, -10.0, plot.width() + 10.0));
    run.emplace_back(x, ScaleRowIn(plot, *value, scale));
    lastMs = poll.InstantMs;
  }
  FlushRun(painter, run);
}

void TLogPlot::PaintMould(QPainter& painter, const QRect& plot, const TLinearScale& scale) const {
  if (!MouldShown()) {
    painter.setPen(QColor(kWhite));
    painter.drawText(plot, Qt::AlignCenter,
                     QStringLiteral("Reading the polls of the range for the mould index\u2026"));
    return;
  }
  const double pxPerMs = static_cast<double>(plot.width()) / view_.Width();
  const auto xOf = [&](std::int64_t ms) {
    const double x = std::floor(static_cast<double>(ms - view_.FromMs) * pxPerMs);
    return plot.left() + static_cast<int>(std::clamp(x, -10.0, plot.width() + 10.0));
  };
  QPen pen{QColor(kDerivedColor)};
  pen.setCosmetic(true);
  painter.setPen(pen);
  // Each worked hour from its start (the index before it) to its end; an hour without polls in
  // between is a gap, the index held across it but no line drawn through it.
  std::vector<QPoint> run;
  double before = 0;
  std::int64_t nextMs = 0;
  for (const TMouldHour& hour : mould_) {
    if (!run.empty() && hour.StartMs != nextMs) FlushRun(painter, run);
    // A new run starts at the index the last hour ended with. For hours 0, 1 and 3 ending at 0.1,
    // 0.2 and 0.3, the first run goes 0, 0.1, 0.2 and ends at hour 2; the second starts at hour 3
    // with 0.2 and rises to 0.3 at hour 4.
    if (run.empty()) run.emplace_back(xOf(hour.StartMs), ScaleRowIn(plot, before, scale));
    run.emplace_back(xOf(hour.StartMs + kHourMs), ScaleRowIn(plot, hour.Index, scale));
    before = hour.Index;
    nextMs = hour.StartMs + kHourMs;
  }
  FlushRun(painter, run);
  painter.save();
  // The caller clips to the plot and this text stands above it; restore() brings the clip back.
  painter.setClipping(false);
  painter.setPen(QColor(kDerivedColor));
  painter.drawText(plot.left() + 60, plot.top() - 6,
                   QStringLiteral("VTT mould index (sensitive class), hour by hour from 0 at the "
                                  "range's start; hours without polls are gaps"));
  painter.restore();
}

void TLogPlot::PaintLegend(QPainter& painter, const QRect& plot, bool exact, bool bound) const {
  const QFontMetrics fm = painter.fontMetrics();
  painter.save();
  painter.setClipping(false);
  int x = plot.left() + 60;
  const int y = plot.top() - 6;
  // Draws a colour sample with its text and moves x on past both, so entries follow one another in
  // the order of the calls.
  const auto entry = [&](QRgb color, const QString& text) {
    painter.fillRect(x, y - fm.ascent() + 2, 10, fm.ascent() - 2, QColor(color));
    x += 14;
    painter.setPen(QColor(kWhite));
    painter.drawText(x, y, text);
    x += fm.horizontalAdvance(text) + 16;
  };
  const bool pi = chart_ == TChartQuantity::PreservationIndex;
  painter.setPen(QColor(kDerivedColor));
  const QString name = pi ? QStringLiteral("Preservation index") : QStringLiteral("Wood EMC");
  painter.drawText(x, y, name);
  x += fm.horizontalAdvance(name) + 16;
  if (exact && !bound && DrawsPolls()) {
    entry(kDerivedColor, QStringLiteral("each poll"));
  } else {
    if (exact) entry(kDerivedColor, QStringLiteral("min\u2013max of the column's polls"));
    if (bound) {
      entry(kDerivedBoundBand,
            QStringLiteral("bound from the column's T and RH extremes (its polls not read)"));
    }
  }
  painter.restore();
}

// Gives the tail of the read-out line for the chart's figure, with two leading spaces so that it
// can be appended as it is; for the climate chart it is empty. With a poll the figure is that
// poll's own and `column` is unused, so ReadOutAt() passes -1; without one it describes the grid
// column.
QString TLogPlot::DerivedText(std::int64_t at, const TLogPoll* poll, int column) const {
  const QChar point = TFormatSettings::System().DecimalSeparator;
  const auto number = [&](double v, int decimals) {
    return QString::number(v, 'f', decimals).replace(u'.', point);
  };
  if (chart_ == TChartQuantity::Climate) return {};
  if (chart_ == TChartQuantity::MouldIndex) {
    if (!MouldShown()) return {};
    for (const TMouldHour& hour : mould_) {
      // Start included, end excluded, so an instant on the hour belongs to the hour that begins
      // there.
      if (hour.StartMs <= at && at < hour.StartMs + kHourMs)
        return QStringLiteral("  mould index %1 after this hour").arg(number(hour.Index, 2));
    }
    return QStringLiteral("  mould index: no polls in this hour");
  }
  const QString name =
      chart_ == TChartQuantity::PreservationIndex ? QStringLiteral("PI") : QStringLiteral("EMC");
  const QString unit =
      chart_ == TChartQuantity::PreservationIndex ? QStringLiteral("years") : QStringLiteral("%");
  if (poll != nullptr) {
    const auto& t = poll->Values[Index(static_cast<int>(TQuantity::Temperature))];
    const auto& rh = poll->Values[Index(static_cast<int>(TQuantity::Humidity))];
    const std::optional<double> v = t && rh ? DerivedOf(Derived(), *t, *rh) : std::nullopt;
    return QStringLiteral("  %1 %2 %3").arg(name, v ? number(*v, 1) : ValueText({}), unit);
  }
  const std::vector<TDerivedColumn>& columns = DerivedGrid();
  if (column < 0 || column >= static_cast<int>(columns.size())) return {};
  const TDerivedColumn& d = columns[Index(column)];
  const QString max = std::isinf(d.Max) ? QStringLiteral("\u221e") : number(d.Max, 1);
  switch (d.Kind) {
    case TDerivedColumn::TKind::None:
      return QStringLiteral("  %1 %2").arg(name, ValueText({}));
    case TDerivedColumn::TKind::Exact:
      return QStringLiteral("  %1 %2 \u2013 %3 %4").arg(name, number(d.Min, 1), max, unit);
    case TDerivedColumn::TKind::Bound:
      break;
  }
  return QStringLiteral("  %1 within %2 \u2013 %3 %4 (bound from T and RH)")
      .arg(name, number(d.Min, 1), max, unit);
}

QString TLogPlot::ReadOutAt(int x) const {
  const QRect plot = PlotRect();
  if (x < plot.left() || x > plot.right()) return {};
  const std::optional<TPollGap> gap = GapAt(x);
  if (DrawsPolls()) {
    const std::int64_t at = InstantAtX(x);
    // The pixel may touch a gap while the instant itself lies outside it; in that case the nearest
    // poll is named instead.
    if (gap && gap->FromMs <= at && at < gap->ToMs) return GapText(*gap);
    const auto polls = source_.Polls(at - kGapMs, at + kGapMs, 64);
    const TLogPoll* nearest = nullptr;
    for (const TLogPoll& p : polls) {
      // Strictly nearer, so of two polls at the same distance the first in the list stays.
      if (!nearest || std::llabs(p.InstantMs - at) < std::llabs(nearest->InstantMs - at))
        nearest = &p;
    }
    if (!nearest) return InstantText(at) + QStringLiteral("  no poll");
    return PollText(*nearest) + DerivedText(at, nearest, -1);
  }
  // The grid column drawn in this pixel: the one that holds the pixel's middle.
  const double msPerPx = static_cast<double>(view_.Width()) / plot.width();
  // With a day over 720 pixels, the leftmost pixel stands for 120 s and its middle lies 60 s in.
  // Its left edge could round into the column before, which covers less of the pixel.
  const std::int64_t at = view_.FromMs + std::llround((x - plot.left() + 0.5) * msPerPx);
  const TColumnGrid& grid = Grid();
  const std::vector<TEnvelopeColumn>& envelope = GridEnvelope();
  const int column = ColumnOfInstant(grid.Edges, at);
  if (column < 0 || column >= static_cast<int>(envelope.size())) return {};
  const TEnvelopeColumn& values = envelope[Index(column)];
  const bool none = std::all_of(values.Values.begin(), values.Values.end(),
                                [](const TColumnValues& v) { return v.Count == 0; });
  const std::int64_t from = grid.Edges[Index(column)];
  const std::int64_t to = grid.Edges[Index(column + 1)];
  // A column without any value has nothing to say beyond the gap, so the gap's text stands alone.
  if (gap && none) return GapText(*gap);
  const QString text = ColumnText(from, to, values) + DerivedText(at, nullptr, column);
  // A mark in a column's pixel names its stretch first, then the column's values.
  const bool inColumn = gap && gap->FromMs < to && gap->ToMs > from;
  return inColumn ? GapText(*gap) + QStringLiteral("  \u2013  ") + text : text;
}

// The way by which wheel, drags and keys change the view. ViewMoved is not sent when the view
// stays as it was, as when a pan is already stopped at the end of the log.
void TLogPlot::Move(const TViewRange& view) {
  if (view == view_) return;
  SetView(view);
  emit ViewMoved(view_);
}

void TLogPlot::wheelEvent(QWheelEvent* event) {
  const int notches = event->angleDelta().y();
  if (notches == 0) return;
  // Qt counts 120 units a notch, so one notch up gives a factor of 1.25^-1 = 0.8 and one down
  // 1.25. Devices that send smaller amounts get a matching fraction: 60 units give about 0.89.
  const double factor = std::pow(kWheelZoom, -notches / 120.0);
  Move(
      ZoomView(view_, InstantAtX(static_cast<int>(event->position().x())), factor, source_.Span()));
  event->accept();
}

void TLogPlot::mousePressEvent(QMouseEvent* event) {
  // The right button, or the left one with Shift, draws the zoom rectangle; the left one alone
  // pans. Other buttons are left unhandled.
  const bool rubber = event->button() == Qt::RightButton ||
                      (event->button() == Qt::LeftButton && event->modifiers() & Qt::ShiftModifier);
  if (!rubber && event->button() != Qt::LeftButton) return;
  drag_ = rubber ? TDrag::Zoom : TDrag::Pan;
  dragStart_ = dragNow_ = event->position().toPoint();
  // Kept from the press, because a pan is measured against the view it began with.
  dragView_ = view_;
  event->accept();
}

void TLogPlot::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (drag_ == TDrag::Pan) {
    const double msPerPx = static_cast<double>(dragView_.Width()) / PlotRect().width();
    // Pointer travel is counted from the press, not from the last move, so rounding doesn't add up
    // and going back to the start restores the first view. At 120000 ms a pixel, dragging 100
    // pixels to the left moves the view 12000000 ms later.
    Move(PanView(dragView_, std::llround((dragStart_.x() - at.x()) * msPerPx), source_.Span()));
  } else if (drag_ == TDrag::Zoom) {
    dragNow_ = at;
    update();
  }
  if (pointerX_ != at.x()) {
    pointerX_ = at.x();
    update();
  }
  emit PointerAt(at.x());
}

void TLogPlot::mouseReleaseEvent(QMouseEvent* event) {
  // Clears the drag before anything else, so that the repaint shows no rubber band even when the
  // zoom is given up below.
  const TDrag drag = std::exchange(drag_, TDrag::None);
  if (drag != TDrag::Zoom) return;
  dragNow_ = event->position().toPoint();
  update();
  // So short a drag is taken for a click with a slight slip and changes nothing; it would
  // otherwise zoom to a few pixels' worth of time.
  if (std::abs(dragNow_.x() - dragStart_.x()) < kMinRubberBandPx) return;
  const std::int64_t a = InstantAtX(std::min(dragStart_.x(), dragNow_.x()));
  const std::int64_t b = InstantAtX(std::max(dragStart_.x(), dragNow_.x()));
  Move(ClampView({a, b}, source_.Span()));
}

void TLogPlot::keyPressEvent(QKeyEvent* event) {
  const TLogSpan span = source_.Span();
  const std::int64_t w = view_.Width();
  const std::int64_t centre = view_.FromMs + w / 2;
  switch (event->key()) {
    case Qt::Key_Left:
      Move(PanView(view_, -w / 10, span));
      break;
    case Qt::Key_Right:
      Move(PanView(view_, w / 10, span));
      break;
    case Qt::Key_PageUp:
      Move(PanView(view_, -w, span));
      break;
    case Qt::Key_PageDown:
      Move(PanView(view_, w, span));
      break;
    case Qt::Key_Up:
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      Move(ZoomView(view_, centre, 1 / kKeyZoom, span));
      break;
    case Qt::Key_Down:
    case Qt::Key_Minus:
      Move(ZoomView(view_, centre, kKeyZoom, span));
      break;
    case Qt::Key_Home:
      if (!span.Empty()) Move(ClampView({span.FirstMs, span.FirstMs + w}, span));
      // Home and End keep the view's width and only shift it to the first or last poll. The view's
      // end is exclusive, so End uses LastMs + 1 to keep the last poll in sight.
      break;
    case Qt::Key_End:
      if (!span.Empty()) Move(ClampView({span.LastMs + 1 - w, span.LastMs + 1}, span));
      break;
    default:
      // Keys not used here go to the base class, which leaves them to the parent widget; returning
      // at once skips the accept() below, which would stop them.
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void TLogPlot::leaveEvent(QEvent*) {
  pointerX_ = -1;
  update();
  emit PointerLeft();
}

}  // namespace vx

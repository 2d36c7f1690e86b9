#pragma once
// The log window's chart: the three quantities of a time range on a dark plot, %RH on the left
// axis and degrees C on the right, the time below. Every frame is drawn from one envelope query
// (one column per pixel) or, zoomed in to about a poll a pixel, from the polls themselves; never
// from all polls of a long range. The mouse moves the range: the wheel zooms around the
// pointer, dragging pans, a rectangle dragged with Shift or the right button zooms to it.

#include <QImage>
#include <QRect>
#include <QWidget>
#include <optional>
#include <vector>

#include "logview/DerivedColumns.h"
#include "logview/LogSource.h"
#include "logview/ViewRange.h"
#include "platform/format/ColumnGrid.h"

namespace vx {

// The range of the degrees C axis: From .. From + 10 * Step, ten grid steps like %RH's.
struct TCelsiusScale {
  double From = 0;
  double Step = 5;
};

// The narrowest scale of 10 round steps that holds [lo, hi], 0..50 when that does.
TCelsiusScale CelsiusScaleFor(double lo, double hi);

// A band a quantity should keep to, as a report's: either bound may be open.
struct TBandShade {
  TQuantity Quantity = TQuantity::Humidity;
  std::optional<double> Lower;
  std::optional<double> Upper;
};

// What the chart draws: the three measured quantities, or one figure formed from temperature and
// humidity on an axis of its own.
enum class TChartQuantity { Climate, PreservationIndex, WoodEmc, MouldIndex };

// The range of a figure's axis: From .. From + Steps * Step.
struct TLinearScale {
  double From = 0;
  double Step = 10;
  int Steps = 10;
};

// The narrowest scale of 10 round steps (1, 2 or 5 times a power of ten) from a multiple of the
// step at or below lo that holds hi.
TLinearScale LinearScaleFor(double lo, double hi);

class TLogPlot : public QWidget {
  Q_OBJECT

 public:
  // Polls further apart than this are not joined by a line: the program was not running.
  static constexpr std::int64_t kGapMs = 5 * kSecondMs;
  // Where a stretch without polls is marked, under the time axis: every stretch, at least a
  // pixel wide, so that none is lost in a column.
  static QRect GapRowFor(const QRect& plot) {
    return {plot.left(), plot.bottom() + 3, plot.width(), 3};
  }
  // Below this many ms a column the chart draws the polls themselves.
  static constexpr std::int64_t kPollsBelowMsPerColumn = 1000;

  explicit TLogPlot(const ILogSource& source, QWidget* parent = nullptr);

  const TViewRange& View() const { return view_; }
  // Sets the range as it is (the caller keeps it on the log).
  void SetView(const TViewRange& view);

  // Where the data is drawn, inside the axes.
  QRect PlotRect() const { return PlotRectFor(size()); }
  static QRect PlotRectFor(const QSize& size);
  // The row of a value on its axis, and the first instant of a pixel column, for the current
  // size and range.
  int RowOf(TQuantity q, double value) const;
  std::int64_t InstantAtColumn(int column) const;
  bool DrawsPolls() const;
  // The columns the envelope is drawn in for the current size and range: each a divisor of the
  // day or whole days from local midnight, one or two pixels wide.
  const TColumnGrid& Grid() const;

  void SetChartQuantity(TChartQuantity quantity);
  TChartQuantity ChartQuantity() const { return chart_; }
  // The hourly mould index of the range `on` (the view on the log, OnTheLog), as the statistics
  // read it; drawn while the view is that range. Clear: not read yet.
  void SetMould(const TViewRange& on, std::vector<TMouldHour> hours);
  void ClearMould();
  // The derived figure's axis and a value's row on it, for the current size and range.
  TLinearScale DerivedScale() const;
  int DerivedRowOf(double value) const;
  // The colour the derived figure is drawn in (its polls, its exact min-max), and its bound.
  static constexpr QRgb kDerivedColor = qRgb(255, 150, 40);
  static constexpr QRgb kDerivedBoundBand = qRgb(115, 67, 18);  // 45 %, as the envelope's bands
  // Up to this many ms a column the figure's columns are formed from the polls, if in hand.
  static constexpr std::int64_t kDerivedExactUpToMsPerColumn = 30 * kSecondMs;

  // Shades the bands on their quantities' axes; none: no shading.
  void SetBands(std::vector<TBandShade> bands);
  const std::vector<TBandShade>& Bands() const { return bands_; }

  // What the chart says in its middle when there is nothing to draw yet, or empty.
  QString Notice() const;
  // The label of the part of a log a first open has not read yet, drawn over its shade.
  static QString NotReadYetText() { return QStringLiteral("not read yet"); }
  static constexpr QRgb kNotReadYetColor = qRgb(60, 60, 60);

  // The chart as it is on screen, at the widget's size.
  QImage Render() const;

  // What lies under the pointer at x (widget coordinates): the nearest poll when zoomed in,
  // the column's min, mean and max when zoomed out, and the stretch without polls there;
  // empty outside the plot.
  QString ReadOutAt(int x) const;

 signals:
  // The user moved the range with the mouse or the keys.
  void ViewMoved(const vx::TViewRange& view);
  void PointerAt(int x);
  void PointerLeft();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  enum class TDrag { None, Pan, Zoom };

  void Paint(QPainter& painter, const QSize& size) const;
  void PaintAxes(QPainter& painter, const QRect& plot, const TCelsiusScale& celsius) const;
  void PaintTimeAxis(QPainter& painter, const QRect& plot) const;
  void PaintDerivedAxes(QPainter& painter, const QRect& plot, const TLinearScale& scale) const;
  void PaintDerived(QPainter& painter, const QRect& plot, const TLinearScale& scale) const;
  void PaintDerivedPolls(QPainter& painter, const QRect& plot, const std::vector<TLogPoll>& polls,
                         const TLinearScale& scale) const;
  void PaintMould(QPainter& painter, const QRect& plot, const TLinearScale& scale) const;
  void PaintLegend(QPainter& painter, const QRect& plot, bool exact, bool bound) const;
  int ScaleRowIn(const QRect& plot, double value, const TLinearScale& scale) const;
  TDerived Derived() const;
  // The polls the figure is drawn from when zoomed in to about a poll a pixel, if in hand.
  std::optional<std::vector<TLogPoll>> PollsDrawn(const QRect& plot) const;
  // The figure over the grid's columns, asked again only when the source has news or the grid
  // or the figure changed.
  const std::vector<TDerivedColumn>& DerivedGrid() const;
  // The charted figure's part of the read-out at `at`: of the poll when zoomed in to the polls,
  // else of the grid column; empty while the chart shows the measured values.
  QString DerivedText(std::int64_t at, const TLogPoll* poll, int column) const;
  // The view on the log holds the mould index set last.
  bool MouldShown() const;
  void PaintEnvelope(QPainter& painter, const QRect& plot, const TCelsiusScale& celsius) const;
  void PaintPolls(QPainter& painter, const QRect& plot, const std::vector<TLogPoll>& polls,
                  const TCelsiusScale& celsius) const;
  TCelsiusScale Celsius() const;
  int RowIn(const QRect& plot, TQuantity q, double value, const TCelsiusScale& celsius) const;
  std::int64_t InstantAtX(int x) const;
  void Move(const TViewRange& view);
  // The pixels [first, last) of grid column `column` on `plot`.
  std::pair<int, int> ColumnPixels(const QRect& plot, int column) const;
  // The envelope of the grid, asked again only when the source has news or the grid changed.
  const std::vector<TEnvelopeColumn>& GridEnvelope() const;
  // The stretches without polls in view, asked again likewise.
  const std::vector<TPollGap>& ViewGaps() const;
  void PaintGaps(QPainter& painter, const QRect& plot) const;
  void PaintBands(QPainter& painter, const QRect& plot, const TCelsiusScale& celsius) const;
  void PaintNotReadYet(QPainter& painter, const QRect& plot,
                       const std::vector<TEnvelopeColumn>& envelope) const;
  // The pixels [first, last) a stretch's mark covers: at least one.
  std::pair<int, int> GapPixels(const QRect& plot, const TPollGap& gap) const;
  // The longest stretch whose mark is at x, if any.
  std::optional<TPollGap> GapAt(int x) const;

  const ILogSource& source_;
  TViewRange view_;
  mutable TColumnGrid grid_;
  mutable TViewRange gridView_;
  mutable int gridWidth_ = 0;
  mutable std::vector<TEnvelopeColumn> envelope_;
  mutable std::vector<std::int64_t> envelopeEdges_;
  mutable std::uint64_t envelopeRevision_ = 0;
  std::vector<TBandShade> bands_;
  TChartQuantity chart_ = TChartQuantity::Climate;
  std::optional<TViewRange> mouldRange_;
  std::vector<TMouldHour> mould_;
  mutable std::vector<TDerivedColumn> derived_;
  mutable std::vector<std::int64_t> derivedEdges_;
  mutable std::uint64_t derivedRevision_ = 0;
  mutable TChartQuantity derivedChart_ = TChartQuantity::Climate;
  mutable std::vector<TPollGap> gaps_;
  mutable TViewRange gapsView_;
  mutable std::uint64_t gapsRevision_ = ~0ULL;

  TDrag drag_ = TDrag::None;
  QPoint dragStart_;
  QPoint dragNow_;
  TViewRange dragView_;
  int pointerX_ = -1;  // over the widget, -1 when the pointer is elsewhere
};

}  // namespace vx

#pragma once
// The log window: a session log on one screen. The chart (TLogPlot) with one-click ranges, a
// follow toggle for a log still being written, the values under the pointer, statistics of the
// visible range, the counts of skipped lines, and export of the visible range as CSV (the log's
// own lines) or of the chart as PNG. A window of its own; it owns its source.

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "logview/CalendarPeriod.h"
#include "logview/LogPlot.h"
#include "logview/LogSource.h"
#include "logview/ViewRange.h"
#include "platform/base/Result.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vx {

class TLogWindow : public QWidget {
  Q_OBJECT

 public:
  // Called with the visible range when the user asks for a report.
  using TReportHandler = std::function<void(const TViewRange& view)>;

  // How often the window asks the source for news: while it reads, and while it follows.
  static constexpr int kLoadingRefreshMs = 33;
  static constexpr int kFollowRefreshMs = 250;

  explicit TLogWindow(std::unique_ptr<ILogSource> source, QWidget* parent = nullptr);
  ~TLogWindow() override;

  // The "Report…" button shows only while a handler is set.
  void SetReportHandler(TReportHandler handler);

  // Scrolls with new polls while on (the source watches its files meanwhile).
  void SetFollow(bool on);
  bool Following() const { return following_; }

  // A range of this width ending where the view ends (hour, day, ...), or the whole log.
  void ShowWidth(std::int64_t widthMs);
  void ShowAll();
  // The calendar week (from the locale's first day of the week) or month that holds the end of
  // the view (or the last poll, when the view ends after it).
  void ShowPeriod(TPeriod period);
  // The period before or after (a calendar one while one is shown), else the view's width.
  void Step(int steps);
  TPeriod Period() const { return period_; }

  // The bands a report would be asked for (the Report… dialog's, --band), shaded in the chart
  // while "Bands" is on; it turns on with new bands.
  void SetBands(std::vector<TBandShade> bands);
  void ShowBands(bool on);
  void SetView(const TViewRange& view);
  const TViewRange& View() const { return plot_->View(); }
  TLogPlot& Plot() { return *plot_; }

  // The visible range: the log's header and its lines as they are, LF after each.
  TResult<void> ExportCsv(const QString& path) const;
  // The chart at the size it has on screen.
  TResult<void> ExportPng(const QString& path) const;

  // Asks the source for news and redraws when there is any; the timer calls it.
  void Refresh();
  // Statistics of the visible range; run shortly after the view settles.
  void UpdateStatistics();

  QString ReadOutText() const;
  QString RangeText() const;
  QString StatisticsText() const;  // one line per quantity, then the preservation figures
  // What the chart draws (the selector beside the ranges).
  void SetChartQuantity(TChartQuantity quantity);
  QString SkippedText() const;

 private:
  void Build();
  void ViewMoved();
  void ShowPointer(int x);
  void ShowRangeText();
  void AskCsv();
  void AskPng();
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool AtEnd(const TViewRange& view) const;

  std::unique_ptr<ILogSource> source_;
  TLogPlot* plot_ = nullptr;
  QPushButton* follow_ = nullptr;
  QPushButton* report_ = nullptr;
  QPushButton* bandsButton_ = nullptr;
  QLabel* readOut_ = nullptr;
  QLabel* range_ = nullptr;
  QLabel* skipped_ = nullptr;
  QProgressBar* progress_ = nullptr;
  std::array<QLabel*, kQuantityCount> statistics_{};
  QLabel* preservation_ = nullptr;
  QComboBox* chart_ = nullptr;
  QTimer* refresh_ = nullptr;
  QTimer* settle_ = nullptr;

  TReportHandler reportHandler_;
  std::uint64_t revision_ = 0;
  bool following_ = false;
  TPeriod period_ = TPeriod::None;
  std::vector<TBandShade> bands_;
  bool forwarding_ = false;  // a key handed to the chart, which hands back what it ignores
  bool whole_ = true;        // the view is the whole log and grows with it
  bool atEnd_ = true;        // the view ends at the last poll: following scrolls it
  int pointerX_ = -1;        // where the pointer is over the chart, -1 when not
};

}  // namespace vx

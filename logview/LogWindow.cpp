/*
 * Assembles the log window around a chart and drives it from an ILogSource it owns. Buttons, keys
 * and following change the visible range through SetView, and ViewMoved then updates the flags,
 * the range text and the read-out and starts a short delay before the statistics are queried. A
 * repeating timer runs Refresh, which compares the source's revision with the last one seen and
 * redraws when it differs. The flags whole_, period_, following_ and atEnd_ decide how the view
 * reacts to new polls and to the step buttons; ViewMoved clears the first two, so code that wants
 * them kept sets them after SetView. The export methods write the current view to a file.
 */
#include "logview/LogWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "logview/LogTexts.h"
#include "platform/base/WholeFile.h"
#include "render/Palette.h"

namespace vx {
namespace {

constexpr std::array<QRgb, kQuantityCount> kTextColors = {kHumidityColor, kTemperatureColor,
                                                          kDewPointColor};
// Milliseconds the view must rest before statistics are asked for; a drag restarts the wait with
// each move.
constexpr int kSettleMs = 80;
constexpr int kProgressSteps = 1000;
// The range buttons' words are short: room in the bar for the range shown.
constexpr int kRangeButtonWidth = 64;

// Dark like the chart, so the quantities' colours read as they do there.
QPalette DarkPalette(QPalette p) {
  p.setColor(QPalette::Window, QColor(24, 24, 24));
  p.setColor(QPalette::WindowText, QColor(230, 230, 230));
  p.setColor(QPalette::Base, QColor(16, 16, 16));
  p.setColor(QPalette::Text, QColor(230, 230, 230));
  p.setColor(QPalette::Button, QColor(48, 48, 48));
  p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  p.setColor(QPalette::Highlight, QColor(0, 110, 110));
  p.setColor(QPalette::HighlightedText, QColor(kWhite));
  return p;
}

}  // namespace

// Build comes first because the later lines use the widgets it creates. The revision is noted
// before the span is read, so polls that arrive in between still count as a change at the next
// Refresh. The view goes straight to the plot, past SetView, whose ViewMoved would end the
// whole-log state.
TLogWindow::TLogWindow(std::unique_ptr<ILogSource> source, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)) {
  Build();
  QStringList names;
  for (const QString& file : source_->Files()) names << QFileInfo(file).fileName();
  setWindowTitle(names.isEmpty()
                     ? QStringLiteral("VelmorixHC2 log")
                     : QStringLiteral("VelmorixHC2 log \u2013 %1").arg(names.join(u", ")));
  resize(1100, 640);
  revision_ = source_->Revision();
  plot_->SetView(WholeView(source_->Span()));
  ShowRangeText();
  skipped_->setText(SkippedText());
  UpdateStatistics();
  refresh_->start(kLoadingRefreshMs);
}

TLogWindow::~TLogWindow() {
  // The source is told to stop watching while it still exists: members are destroyed after this
  // body.
  if (following_) source_->SetFollow(false);
}

void TLogWindow::Build() {
  setPalette(DarkPalette(palette()));
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);

  auto* bar = new QHBoxLayout;
  layout->addLayout(bar);
  const std::array<std::pair<QString, std::int64_t>, 2> widths = {
      std::pair{QStringLiteral("Hour"), kHourMs}, std::pair{QStringLiteral("Day"), kDayMs}};
  for (const auto& [caption, width] : widths) {
    auto* button = new QPushButton(caption, this);
    button->setMaximumWidth(kRangeButtonWidth);
    // No control in the bar takes the focus, so the keys go on reaching the chart after a click.
    button->setFocusPolicy(Qt::NoFocus);
    // The width is copied into the lambda, which outlives both the loop variable and the local
    // array.
    connect(button, &QPushButton::clicked, this, [this, w = width] { ShowWidth(w); });
    bar->addWidget(button);
  }
  const std::array<std::pair<QString, TPeriod>, 2> periods = {
      std::pair{QStringLiteral("Week"), TPeriod::Week},
      std::pair{QStringLiteral("Month"), TPeriod::Month}};
  for (const auto& [caption, period] : periods) {
    auto* button = new QPushButton(caption, this);
    button->setMaximumWidth(kRangeButtonWidth);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(period == TPeriod::Week
                           ? QStringLiteral("The calendar week that holds the end of the view")
                           : QStringLiteral("The calendar month that holds the end of the view"));
    connect(button, &QPushButton::clicked, this, [this, p = period] { ShowPeriod(p); });
    bar->addWidget(button);
  }
  auto* all = new QPushButton(QStringLiteral("All"), this);
  all->setMaximumWidth(kRangeButtonWidth);
  all->setFocusPolicy(Qt::NoFocus);
  connect(all, &QPushButton::clicked, this, &TLogWindow::ShowAll);
  bar->addWidget(all);
  for (const int steps : {-1, 1}) {
    auto* step =
        new QPushButton(steps < 0 ? QStringLiteral("\u25c0") : QStringLiteral("\u25b6"), this);
    step->setFocusPolicy(Qt::NoFocus);
    step->setMaximumWidth(32);
    step->setToolTip(steps < 0 ? QStringLiteral("The week or month before (else the range before)")
                               : QStringLiteral("The week or month after (else the range after)"));
    connect(step, &QPushButton::clicked, this, [this, steps] { Step(steps); });
    bar->addWidget(step);
  }
  // Hidden until SetBands brings something to shade.
  bandsButton_ = new QPushButton(QStringLiteral("Bands"), this);
  bandsButton_->setCheckable(true);
  bandsButton_->setFocusPolicy(Qt::NoFocus);
  bandsButton_->setToolTip(QStringLiteral("Shade the bands of the last report in the chart"));
  bandsButton_->hide();
  connect(bandsButton_, &QPushButton::toggled, this, &TLogWindow::ShowBands);
  bar->addWidget(bandsButton_);
  // Created here, but placed in the row of figures further down.
  chart_ = new QComboBox(this);
  chart_->setObjectName(QStringLiteral("chartQuantity"));
  chart_->setFocusPolicy(Qt::NoFocus);
  chart_->setToolTip(
      QStringLiteral("What the chart draws: the measured values, or what they do "
                     "to a collection (the figures of the statistics below)"));
  chart_->addItem(QStringLiteral("RH, T, DP"), static_cast<int>(TChartQuantity::Climate));
  chart_->addItem(QStringLiteral("Preservation index"),
                  static_cast<int>(TChartQuantity::PreservationIndex));
  chart_->addItem(QStringLiteral("Wood EMC"), static_cast<int>(TChartQuantity::WoodEmc));
  chart_->addItem(QStringLiteral("Mould index"), static_cast<int>(TChartQuantity::MouldIndex));
  // Connected after the items are added: the first addItem moves the index from -1 to 0, and the
  // signal would then reach plot_ before it is created below. The enumerator travels as item data,
  // so the order of the entries is free to change.
  connect(chart_, &QComboBox::currentIndexChanged, this, [this](int index) {
    plot_->SetChartQuantity(static_cast<TChartQuantity>(chart_->itemData(index).toInt()));
  });
  bar->addSpacing(12);
  follow_ = new QPushButton(QStringLiteral("Follow"), this);
  follow_->setCheckable(true);
  follow_->setFocusPolicy(Qt::NoFocus);
  follow_->setToolTip(QStringLiteral("Scroll with new polls while the log is being written"));
  connect(follow_, &QPushButton::toggled, this, &TLogWindow::SetFollow);
  bar->addWidget(follow_);
  bar->addSpacing(12);
  range_ = new QLabel(this);
  // The label's text has no say in the layout, so a long range cannot widen the window. The
  // minimum keeps some of it visible.
  range_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  range_->setMinimumWidth(120);
  bar->addWidget(range_, 1);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, kProgressSteps);
  progress_->setMaximumWidth(160);
  progress_->setFormat(QStringLiteral("reading %p %"));
  bar->addWidget(progress_);
  auto* csv = new QPushButton(QStringLiteral("CSV\u2026"), this);
  csv->setToolTip(QStringLiteral("Save the visible range as CSV, the log's own lines"));
  csv->setFocusPolicy(Qt::NoFocus);
  connect(csv, &QPushButton::clicked, this, &TLogWindow::AskCsv);
  bar->addWidget(csv);
  auto* png = new QPushButton(QStringLiteral("PNG\u2026"), this);
  png->setToolTip(QStringLiteral("Save the chart as a PNG image"));
  png->setFocusPolicy(Qt::NoFocus);
  connect(png, &QPushButton::clicked, this, &TLogWindow::AskPng);
  bar->addWidget(png);
  report_ = new QPushButton(QStringLiteral("Report\u2026"), this);
  report_->setFocusPolicy(Qt::NoFocus);
  report_->hide();
  connect(report_, &QPushButton::clicked, this, [this] {
    if (reportHandler_) reportHandler_(View());
  });
  bar->addWidget(report_);

  // The plot holds a reference to the source, not a share in it; this window remains the owner.
  plot_ = new TLogPlot(*source_, this);
  layout->addWidget(plot_, 1);
  // Focus given to the window passes on to the chart, where the keys are handled.
  setFocusProxy(plot_);
  connect(plot_, &TLogPlot::ViewMoved, this, &TLogWindow::ViewMoved);
  connect(plot_, &TLogPlot::PointerAt, this, &TLogWindow::ShowPointer);
  connect(plot_, &TLogPlot::PointerLeft, this, [this] {
    // -1 stands for no pointer over the chart; Refresh and ViewMoved then leave the read-out as it
    // is.
    pointerX_ = -1;
    readOut_->setText(QStringLiteral("Point at the chart to read its values."));
  });

  readOut_ = new QLabel(QStringLiteral("Point at the chart to read its values."), this);
  readOut_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A long read-out is cut at the window's edge; it never widens the window under the pointer.
  readOut_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(readOut_);
  for (int q = 0; q < kQuantityCount; ++q) {
    auto* label = new QLabel(this);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(kTextColors[static_cast<std::size_t>(q)]));
    label->setPalette(p);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statistics_[static_cast<std::size_t>(q)] = label;
    layout->addWidget(label);
  }
  preservation_ = new QLabel(this);
  {
    QPalette p = preservation_->palette();
    p.setColor(QPalette::WindowText, QColor(TLogPlot::kDerivedColor));
    preservation_->setPalette(p);
  }
  preservation_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  preservation_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  preservation_->setToolTip(
      QStringLiteral("Of every poll of the visible range: the time-weighted preservation index "
                     "with its rating, wood's equilibrium moisture content and the maximum of "
                     "the VTT mould index (sensitive class) worked hour by hour from the range's "
                     "start"));
  // The selector beside the figures it charts: the bar above keeps its room for the range.
  auto* figures = new QHBoxLayout;
  figures->addWidget(new QLabel(QStringLiteral("Chart:"), this));
  figures->addWidget(chart_);
  figures->addSpacing(8);
  figures->addWidget(preservation_, 1);
  layout->addLayout(figures);
  skipped_ = new QLabel(this);
  layout->addWidget(skipped_);

  refresh_ = new QTimer(this);
  connect(refresh_, &QTimer::timeout, this, &TLogWindow::Refresh);
  settle_ = new QTimer(this);
  // Fires once per start, and starting it again while it runs begins the wait anew.
  settle_->setSingleShot(true);
  connect(settle_, &QTimer::timeout, this, &TLogWindow::UpdateStatistics);
}

void TLogWindow::SetReportHandler(TReportHandler handler) {
  reportHandler_ = std::move(handler);
  // An empty handler hides the button again, so the button is offered just while there is
  // something to call.
  report_->setVisible(static_cast<bool>(reportHandler_));
}

void TLogWindow::SetFollow(bool on) {
  // Also ends the recursion: setChecked below emits toggled, which calls this method again with
  // the same value. following_ must therefore be set before setChecked.
  if (on == following_) return;
  following_ = on;
  source_->SetFollow(on);
  follow_->setChecked(on);
  if (on) {
    atEnd_ = true;
    whole_ = false;
    const TLogSpan span = source_->Span();
    // Keeps the width and puts the end just past the last poll, since the range is half-open. With
    // the last poll at 10,000,000 ms and an hour's width, this asks for [6,400,001, 10,000,001)
    // before clamping. SetView then works out atEnd_ afresh from the view that results.
    SetView(ClampView({span.LastMs + 1 - View().Width(), span.LastMs + 1}, span));
  }
}

void TLogWindow::ShowWidth(std::int64_t widthMs) {
  whole_ = false;
  SetView(WidthView(View(), widthMs, source_->Span()));
}

void TLogWindow::ShowAll() {
  SetView(WholeView(source_->Span()));
  // Must follow SetView, whose ViewMoved clears the flag. While it is set, Refresh widens the view
  // as the log grows.
  whole_ = true;
}

void TLogWindow::ShowPeriod(TPeriod period) {
  const TLogSpan span = source_->Span();
  // The last instant inside the view, as ToMs is exclusive: a view ending at midnight on the first
  // day of a week still picks the week before. Clamping to the log then avoids choosing a period
  // beyond its polls when the view reaches past them.
  std::int64_t at = View().ToMs - 1;
  if (!span.Empty()) at = std::clamp(at, span.FirstMs, span.LastMs);
  SetView(CalendarPeriod(period, at, QLocale().firstDayOfWeek()));
  // Set after SetView, which resets it; Step needs it to move by calendar periods.
  period_ = period;
}

void TLogWindow::Step(int steps) {
  if (period_ == TPeriod::None) {
    // Without a calendar period one step is the view's own width: an hour's view moves by
    // 3,600,000 ms, backwards for -1.
    SetView(PanView(View(), steps * View().Width(), source_->Span()));
    return;
  }
  // Saved because SetView resets period_; restoring it lets repeated clicks go on by whole weeks
  // or months, whose lengths in milliseconds differ.
  const TPeriod period = period_;
  SetView(StepPeriod(period, View().FromMs, steps, QLocale().firstDayOfWeek()));
  period_ = period;
}

void TLogWindow::SetBands(std::vector<TBandShade> bands) {
  bands_ = std::move(bands);
  bandsButton_->setVisible(!bands_.empty());
  if (bandsButton_->isChecked()) {
    // The button is already down, so setChecked would emit nothing and the plot would keep the old
    // bands; they are handed over directly.
    ShowBands(true);
  } else {
    bandsButton_->setChecked(!bands_.empty());  // shows them
  }
}

void TLogWindow::ShowBands(bool on) {
  // Keeps the button in step when the call comes from code. If the state changes, toggled calls
  // this method once more with the same value, and there it stops because setChecked no longer
  // changes anything.
  bandsButton_->setChecked(on);
  plot_->SetBands(on ? bands_ : std::vector<TBandShade>{});
}

void TLogWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The keys work at once, without a click into the chart first.
  activateWindow();
  plot_->setFocus(Qt::ActiveWindowFocusReason);
}

void TLogWindow::keyPressEvent(QKeyEvent* event) {
  // A key that reached the window itself (the focus elsewhere, or none yet) moves the chart.
  if (forwarding_) {
    QWidget::keyPressEvent(event);
    return;
  }
  forwarding_ = true;
  QApplication::sendEvent(plot_, event);
  forwarding_ = false;
}

void TLogWindow::SetView(const TViewRange& view) {
  // The plot comes first because ViewMoved reads the new range back from it.
  plot_->SetView(view);
  ViewMoved();
}

void TLogWindow::ViewMoved() {
  // A move by the user ends the "whole log" view and a calendar period; following scrolls only
  // while the view ends at the last poll, so looking back holds still until End brings it
  // there again.
  whole_ = false;
  period_ = TPeriod::None;
  atEnd_ = AtEnd(View());
  ShowRangeText();
  // The pointer has not moved, but another instant now lies beneath it.
  if (pointerX_ >= 0) ShowPointer(pointerX_);
  // Restarts the wait at each move, so the statistics are queried once the view rests and not for
  // every step of a drag.
  settle_->start(kSettleMs);
}

bool TLogWindow::AtEnd(const TViewRange& view) const {
  const TLogSpan span = source_->Span();
  // LastMs + 1 is the smallest exclusive end that still includes the last poll: with it at 5000, a
  // view to 5001 is at the end and one to 5000 is not. An empty log counts as at the end, so
  // following can begin with its first polls.
  return span.Empty() || view.ToMs >= span.LastMs + 1;
}

void TLogWindow::Refresh() {
  const double progress = source_->Progress();
  // The progress bar and the timer's pace are brought up to date before the revision test, because
  // they can change while the answers stay the same.
  progress_->setVisible(progress < 1);
  progress_->setValue(static_cast<int>(progress * kProgressSteps));
  refresh_->setInterval(progress < 1 ? kLoadingRefreshMs : kFollowRefreshMs);

  const std::uint64_t revision = source_->Revision();
  // Nothing the queries answer has changed, so an idle log costs two cheap calls per tick.
  if (revision == revision_) return;
  revision_ = revision;
  const TLogSpan span = source_->Span();
  if (whole_) {
    // Calls the plot directly, here and for following below: going through SetView would run
    // ViewMoved, which treats the change as the user's and would end the whole-log view after one
    // update.
    plot_->SetView(WholeView(span));
  } else if (following_ && atEnd_) {
    const std::int64_t width = View().Width();
    plot_->SetView(ClampView({span.LastMs + 1 - width, span.LastMs + 1}, span));
  }
  // New polls may fall within a view that did not move, so a repaint is asked for in either case.
  plot_->update();
  skipped_->setText(SkippedText());
  ShowRangeText();
  if (pointerX_ >= 0) ShowPointer(pointerX_);
  // Unlike ViewMoved, leaves a running wait alone. During loading, revisions may come faster than
  // the wait lasts, and restarting it each time could put the statistics off until the reading
  // ends.
  if (!settle_->isActive()) settle_->start(kSettleMs);
}

void TLogWindow::UpdateStatistics() {
  // Only the log's own time counts: a view wider than the log does not dilute the measured
  // share with time before it started.
  const TViewRange on = OnTheLog(View(), source_->Span());
  // Statistics requires fromMs < toMs. For an empty log, or a view beside it, the default result
  // stands in: no counts, a share of 0 and the preservation figures unknown.
  const TRangeStatistics stats =
      on.FromMs < on.ToMs ? source_->Statistics(on.FromMs, on.ToMs) : TRangeStatistics{};
  for (int q = 0; q < kQuantityCount; ++q) {
    statistics_[static_cast<std::size_t>(q)]->setText(
        vx::StatisticsText(static_cast<TQuantity>(q), stats.Values[static_cast<std::size_t>(q)]));
  }
  preservation_->setText(PreservationText(stats.Preservation));
  if (stats.Preservation.Known) {
    // The range goes along with the hours because the index is counted from 0 at that range's
    // start. When the figures are not known yet, the curve is cleared, so hours worked from
    // another start do not stay on the chart.
    plot_->SetMould(on, stats.Preservation.Mould);
  } else {
    plot_->ClearMould();
  }
}

void TLogWindow::SetChartQuantity(TChartQuantity quantity) {
  // Goes through the selector, whose change signal passes the choice to the plot, so the box and
  // the chart agree. Choosing the current entry again emits nothing.
  chart_->setCurrentIndex(chart_->findData(static_cast<int>(quantity)));
}

void TLogWindow::ShowPointer(int x) {
  // Remembered so that the same column can be read again when the view or the data changes beneath
  // a resting pointer.
  pointerX_ = x;
  const QString text = plot_->ReadOutAt(x);
  // When the plot has no text for this place, the previous read-out stays.
  if (!text.isEmpty()) readOut_->setText(text);
}

void TLogWindow::ShowRangeText() {
  const TViewRange view = View();
  if (source_->Span().Empty()) {
    // No range to name before the first poll: never the instant 0.
    range_->setText(source_->Progress() < 1 ? QStringLiteral("reading the log\u2026")
                                            : QStringLiteral("no polls yet"));
    return;
  }
  range_->setText(InstantText(view.FromMs) + QStringLiteral(" \u2013 ") + InstantText(view.ToMs));
}

QString TLogWindow::ReadOutText() const {
  return readOut_->text();
}

QString TLogWindow::RangeText() const {
  return range_->text();
}

QString TLogWindow::StatisticsText() const {
  QStringList lines;
  // Reads the labels rather than the source, so the result is what is on display, even while newer
  // statistics are still waiting for the timer.
  for (const QLabel* label : statistics_) lines << label->text();
  lines << preservation_->text();
  return lines.join(u'\n');
}

QString TLogWindow::SkippedText() const {
  // The vx:: is needed because this method hides the free function of the same name.
  return vx::SkippedText(source_->Skipped());
}

// Copies the source's raw lines for the view, so the values keep the form they have in the log.
// The column header is written here because RawLines hands over none. A failed read returns its
// own error and never gets to Commit.
TResult<void> TLogWindow::ExportCsv(const QString& path) const {
  TWholeFile file(path);
  if (auto begun = file.Begin(); !begun) return begun;
  file.write("time,rh_percent,temperature_c,dewpoint_c\n");
  const TViewRange view = View();
  const TResult<void> read = source_->RawLines(view.FromMs, view.ToMs, [&](std::string_view line) {
    file.write(line.data(), static_cast<qint64>(line.size()));
    file.putChar('\n');
    // Stops the walk at the first failed write instead of reading the rest of a range that may
    // span years.
    return !file.Failed();
  });
  if (!read) return read;
  return file.Commit();
}

TResult<void> TLogWindow::ExportPng(const QString& path) const {
  TWholeFile file(path);
  if (auto begun = file.Begin(); !begun) return begun;
  // Two failures are told apart: if the file is sound, the image itself could not be encoded and
  // gets its own message. If writing failed, control goes on to Commit, whose result is returned.
  if (!plot_->Render().save(&file, "PNG") && !file.Failed()) {
    return TError{QStringLiteral("%1: the image could not be made").arg(path)};
  }
  return file.Commit();
}

void TLogWindow::AskCsv() {
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Save the visible range as CSV"),
                                   QDir::home().filePath(QStringLiteral("velmorixhc2-range.csv")),
                                   QStringLiteral("CSV (*.csv)"));
  // An empty path means the dialog was cancelled, which ends the export without a message.
  if (path.isEmpty()) return;
  if (const TResult<void> r = ExportCsv(path); !r)
    QMessageBox::warning(this, windowTitle(), r.Error());
}

void TLogWindow::AskPng() {
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Save the chart as PNG"),
                                   QDir::home().filePath(QStringLiteral("velmorixhc2-chart.png")),
                                   QStringLiteral("PNG (*.png)"));
  if (path.isEmpty()) return;
  if (const TResult<void> r = ExportPng(path); !r)
    QMessageBox::warning(this, windowTitle(), r.Error());
}

}  // namespace vx

// The log window on a two-day log: keys and the mouse move the range, the read-out and the
// statistics say what is there, the visible range exports as the log's own lines and the chart
// as an image of its size, and following scrolls with new polls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <cmath>

#include "FakeLogSource.h"
#include "logview/LogTexts.h"
#include "logview/LogWindow.h"
#include "tests/common/ScopedTimeZone.h"
#include "tests/export/FileSizeLimit.h"

namespace vx {
namespace {

using test::TFakeLogSource;

}  // namespace

// Drives a real window with key, mouse and wheel events sent straight to its plot, then compares
// its range, texts and exported files with figures known from the fake source. The fixture hands
// the source to the window and keeps a bare pointer, through which tests grow the log or set its
// state; Refresh() then makes the window take that in. Ranges are half-open, so the whole log ends
// one millisecond past its last poll. This printer stands outside the unnamed namespace because
// googletest finds it by argument-dependent lookup beside TViewRange.
void PrintTo(const TViewRange& v, std::ostream* os) {
  *os << "[" << v.FromMs << ", " << v.ToMs << ")";
}

namespace {

class LogWindowTest : public ::testing::Test {
 protected:
  // The window is shown and its events processed before a test starts, so that the plot has its
  // laid-out size when PlotRect() is asked. start_ and last_ are taken once: after Grow(), last_
  // still names the last poll of the first two days.
  LogWindowTest() {
    auto source = std::make_unique<TFakeLogSource>();
    source_ = source.get();
    window_ = std::make_unique<TLogWindow>(std::move(source));
    window_->resize(1100, 640);
    window_->show();
    QApplication::processEvents();
    start_ = source_->StartMs();
    last_ = source_->Span().LastMs;
  }

  TLogPlot& Plot() { return window_->Plot(); }
  void Key(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&Plot(), &press);
  }
  // The height is fixed at the plot's middle, as the tests vary x alone. A release carries no held
  // buttons, since Qt reports the state after the event; a move with NoButton is plain hovering.
  void Mouse(QEvent::Type type, int x, Qt::MouseButton button,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(x, Plot().PlotRect().center().y());
    QMouseEvent event(type, at, Plot().mapToGlobal(at), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      modifiers);
    QApplication::sendEvent(&Plot(), &event);
  }
  // The instant at the left edge of pixel x, rounded down to a millisecond. It reads the view as
  // it is now, so a value wanted from before a zoom or drag must be taken before it.
  std::int64_t At(int x) const {
    const TViewRange v = window_->View();
    const QRect r = window_->Plot().PlotRect();
    return v.FromMs + v.Width() * (x - r.left()) / r.width();
  }

  // Declared first, so the zone is in force when the constructor body builds the source, whose
  // start is a local midnight. The POSIX form means UTC+1 all year, without summer time.
  test::ScopedTimeZone zone_{"CET-1"};
  // Owned by window_, and valid as long as that lives.
  TFakeLogSource* source_ = nullptr;
  std::unique_ptr<TLogWindow> window_;
  std::int64_t start_ = 0;
  std::int64_t last_ = 0;
};

TEST_F(LogWindowTest, OpensOnTheWholeLog) {
  EXPECT_EQ(window_->View(), (TViewRange{start_, last_ + 1}));
  EXPECT_GT(Plot().PlotRect().width(), 600);
}

TEST_F(LogWindowTest, WhileTheLogIsReadItShowsWhatIsReadAndGrowsWithIt) {
  // Same first day as the fixture's source, so start_ and last_ serve for this log too once it has
  // grown to two days.
  auto source = std::make_unique<TFakeLogSource>(QDate(2026, 12, 14), kDayMs);
  TFakeLogSource* fake = source.get();
  fake->progress = 0.5;
  TLogWindow window(std::move(source));
  window.show();
  auto* progress = window.findChild<QProgressBar*>();
  ASSERT_NE(progress, nullptr);
  window.Refresh();
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(progress->value(), progress->maximum() / 2);
  // The last poll of one day lies at 24 h less 500 ms; one more millisecond for the open end gives
  // less 499.
  EXPECT_EQ(window.View(), (TViewRange{start_, start_ + kDayMs - 499}));

  // The second day's periods, gap included: Grow() counts the polls it leaves out, so the log ends
  // exactly at last_.
  fake->Grow(kDayMs / TFakeLogSource::kPeriodMs);
  fake->progress = 1;
  window.Refresh();
  EXPECT_FALSE(progress->isVisible());
  EXPECT_EQ(window.View(), (TViewRange{start_, last_ + 1}));
}

TEST_F(LogWindowTest, KeysMoveTheRange) {
  const std::int64_t end = last_ + 1;
  const std::int64_t noon = start_ + 12 * kHourMs;  // day 1, 12:00
  // Midday to midday leaves about 12 h free on both sides: an arrow's tenth of the width, 144
  // minutes, fits, while a page of 24 h runs into the log's ends.
  const TViewRange day{noon, noon + kDayMs};
  struct TCase {
    int key;
    TViewRange expected;
  };
  // Zooming keeps the middle, midnight: 24 h halved is 6 h to either side. Doubled, it is 48 h,
  // 499 ms more than the log holds, so the range starts that much before start_.
  const TCase cases[] = {
      {Qt::Key_Right, {noon + 144 * kMinuteMs, noon + kDayMs + 144 * kMinuteMs}},
      {Qt::Key_Left, {noon - 144 * kMinuteMs, noon + kDayMs - 144 * kMinuteMs}},
      {Qt::Key_PageDown, {end - kDayMs, end}},
      {Qt::Key_PageUp, {start_, start_ + kDayMs}},  // a day back, held at the start
      {Qt::Key_Plus, {noon + 6 * kHourMs, noon + 18 * kHourMs}},
      {Qt::Key_Up, {noon + 6 * kHourMs, noon + 18 * kHourMs}},
      {Qt::Key_Minus, {end - 2 * kDayMs, end}},  // wider than the log: ends at its end
      {Qt::Key_Home, {start_, start_ + kDayMs}},
      {Qt::Key_End, {end - kDayMs, end}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    // Set anew for each key, so that no case builds on the one before.
    window_->SetView(day);
    Key(c.key);
    EXPECT_EQ(window_->View(), c.expected);
  }
}

TEST_F(LogWindowTest, TheMouseZoomsAroundThePointerPansAndZoomsToARectangle) {
  const QRect r = Plot().PlotRect();
  // Six hours from the log's start and nearly 18 from its end, so none of the moves below is cut
  // short by a limit.
  const TViewRange day{start_ + 6 * kHourMs, start_ + 30 * kHourMs};
  const int x = r.left() + r.width() / 4;

  window_->SetView(day);
  const std::int64_t under = At(x);
  QWheelEvent wheel(QPointF(x, r.center().y()), Plot().mapToGlobal(QPointF(x, r.center().y())),
                    QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(&Plot(), &wheel);
  // An angle of 120 is one wheel notch: 86,400,000 ms become 69,120,000.
  EXPECT_EQ(window_->View().Width(), std::llround(kDayMs / 1.25));
  const std::int64_t msPerPx = window_->View().Width() / r.width();
  // The pointer sits on whole pixels, so the instant under it may shift by one pixel's time, and a
  // millisecond for rounding.
  EXPECT_NEAR(static_cast<double>(At(x)), static_cast<double>(under), msPerPx + 1.0);

  // Dragging 100 px to the right shows what was 100 px to the left.
  window_->SetView(day);
  const std::int64_t before = At(x);
  Mouse(QEvent::MouseButtonPress, x, Qt::LeftButton);
  Mouse(QEvent::MouseMove, x + 100, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, x + 100, Qt::LeftButton);
  EXPECT_EQ(window_->View().Width(), kDayMs);
  EXPECT_NEAR(static_cast<double>(At(x + 100)), static_cast<double>(before),
              static_cast<double>(kDayMs) / r.width() + 1);

  // A rectangle dragged with Shift, and one with the right button.
  for (const auto& [button, modifiers] :
       {std::pair{Qt::LeftButton, Qt::KeyboardModifiers(Qt::ShiftModifier)},
        std::pair{Qt::RightButton, Qt::KeyboardModifiers(Qt::NoModifier)}}) {
    window_->SetView(day);
    // Both edges are read before the press, because the release changes the view that At() works
    // from.
    const std::int64_t a = At(x);
    const std::int64_t b = At(x + 200);
    Mouse(QEvent::MouseButtonPress, x, button, modifiers);
    Mouse(QEvent::MouseMove, x + 200, button, modifiers);
    Mouse(QEvent::MouseButtonRelease, x + 200, button, modifiers);
    // A column covers more than a minute here, so one second of tolerance still demands the very
    // columns dragged over.
    EXPECT_NEAR(static_cast<double>(window_->View().FromMs), static_cast<double>(a), 1000.0);
    EXPECT_NEAR(static_cast<double>(window_->View().ToMs), static_cast<double>(b), 1000.0);
  }
}

TEST_F(LogWindowTest, TheReadOutShowsThePollOrTheColumnUnderThePointer) {
  const std::int64_t spike = start_ + TFakeLogSource::kSpikeAt;
  const QRect r = Plot().PlotRect();
  // The pixel in which the chart draws the instant: the one whose middle is nearest to it.
  auto pointAt = [&](std::int64_t ms) {
    const TViewRange v = window_->View();
    const int x =
        r.left() +
        static_cast<int>(std::lround(static_cast<double>(ms - v.FromMs) * r.width() / v.Width()));
    Mouse(QEvent::MouseMove, x, Qt::NoButton);
  };

  // Zoomed in: the nearest poll.
  window_->SetView({spike - kMinuteMs, spike + kMinuteMs});
  pointAt(spike);
  EXPECT_EQ(window_->ReadOutText(),
            QStringLiteral("2026/12/15 09:00:00  RH 95.0 %RH  T 22.1 \u00b0C  DP 13.5 \u00b0C"));

  // In a gap there is no poll to show: the stretch without polls, where it begins and ends.
  const std::int64_t gap = start_ + TFakeLogSource::kGapFrom + kHourMs;
  window_->SetView({gap - kMinuteMs, gap + kMinuteMs});
  pointAt(gap);
  EXPECT_EQ(window_->ReadOutText(),
            QStringLiteral("no polls from 2026/12/14 10:00:00 to 12:00:00 (2 h 00 min)"));

  // Zoomed out: the column's min / mean / max, the spike as its humidity's max.
  window_->SetView({start_, last_ + 1});
  pointAt(spike);
  const QString text = window_->ReadOutText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("2026/12/15 0"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" / 95.0 %RH  T "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("  min / mean / max  RH "))) << text.toStdString();

  // Zoomed out, a stretch far narrower than a column is still named where its mark is.
  pointAt(start_ + TFakeLogSource::kShortGapFrom + 15 * kSecondMs);
  const QString shortGap = window_->ReadOutText();
  EXPECT_TRUE(shortGap.startsWith(
      QStringLiteral("no polls from 2026/12/15 03:00:00.0 to 03:00:30.0 (30.0 s)  \u2013  "
                     "2026/12/15 03:00:00")))
      << shortGap.toStdString();
  // Over the two hours without polls the columns hold nothing: the stretch alone.
  pointAt(start_ + TFakeLogSource::kGapFrom + kHourMs);
  EXPECT_EQ(window_->ReadOutText(),
            QStringLiteral("no polls from 2026/12/14 10:00:00 to 12:00:00 (2 h 00 min)"));
}

TEST_F(LogWindowTest, StatisticsDescribeTheVisibleRange) {
  struct TCase {
    const char* what;
    std::int64_t from, to;
    QString humidity;
  };
  // The shares follow from the gaps: 10 of 20 minutes have values in the second case; in the last,
  // 2 h, 10 min and 30 s are missing from 48 h, which leaves 95.5 %. Both days reach 40.0 at
  // 18:00, and the first one is named because a tie does not replace the minimum.
  const TCase cases[] = {
      {"around the spike", start_ + kDayMs + 8 * kHourMs, start_ + kDayMs + 10 * kHourMs,
       "RH  min 55.0 %RH (2026/12/15 09:59:59)  max 95.0 %RH (2026/12/15 09:00:00)  "
       "mean 57.0 %RH  measured 100.0 %"},
      {"half without values", start_ + TFakeLogSource::kEmptyFrom - 10 * kMinuteMs,
       start_ + TFakeLogSource::kEmptyTo,
       "RH  min 42.9 %RH (2026/12/14 14:59:59)  max 43.2 %RH (2026/12/14 14:50:00)  "
       "mean 43.1 %RH  measured 50.0 %"},
      {"inside the gap", start_ + TFakeLogSource::kGapFrom + kMinuteMs,
       start_ + TFakeLogSource::kGapTo - kMinuteMs, "RH  no values  measured 0.0 %"},
      {"a month on a log of two days: only the log's own time counts", last_ + 1 - kMonthMs,
       last_ + 1,
       "RH  min 40.0 %RH (2026/12/14 18:00:00)  max 95.0 %RH (2026/12/15 09:00:00)  "
       "mean 49.9 %RH  measured 95.5 %"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    window_->SetView({c.from, c.to});
    window_->UpdateStatistics();
    // Humidity has the first line of the text.
    EXPECT_EQ(window_->StatisticsText().split(u'\n').value(0), c.humidity);
  }
  // Figures given before the polls were read name no time for their extremes.
  TQuantityStatistics early;
  early.Min = 40;
  early.Max = 95;
  early.Mean = 50;
  early.Count = 10;
  early.MeasuredShare = 1;
  early.InstantsKnown = false;
  EXPECT_EQ(StatisticsText(TQuantity::Humidity, early),
            QStringLiteral("RH  min 40.0 %RH (\u2026)  max 95.0 %RH (\u2026)  mean 50.0 %RH  "
                           "measured 100.0 %"));
}

TEST_F(LogWindowTest, CsvExportHoldsTheVisibleRangeAsTheLogHasIt) {
  const std::int64_t spike = start_ + TFakeLogSource::kSpikeAt;
  // Four seconds at 500 ms a poll make eight polls.
  window_->SetView({spike - 2000, spike + 2000});
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("range.csv"));
  ASSERT_TRUE(window_->ExportCsv(path).Ok());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  std::string expected = "time,rh_percent,temperature_c,dewpoint_c\n";
  for (const TLogPoll& p : source_->All()) {
    // The end is left out: the poll at 09:00:02.000 is not part of the range.
    if (p.InstantMs >= spike - 2000 && p.InstantMs < spike + 2000)
      expected += TFakeLogSource::LineOf(p) + "\n";
  }
  EXPECT_EQ(file.readAll().toStdString(), expected);
  // Eight polls, from 08:59:58.000 to 09:00:01.500, the spike written as the log has it.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 9);
  EXPECT_NE(expected.find("\n2026-12-15T08:59:58.000+01:00,"), std::string::npos);
  EXPECT_NE(expected.find("\n2026-12-15T09:00:00.000+01:00,95.000,"), std::string::npos);
  EXPECT_NE(expected.find("\n2026-12-15T09:00:01.500+01:00,"), std::string::npos);
}

TEST_F(LogWindowTest, PngExportIsTheChartAtItsSize) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("chart.png"));
  ASSERT_TRUE(window_->ExportPng(path).Ok());
  const QImage image(path);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), Plot().size());
  // Images of different formats never compare equal, so the loaded one is converted first,
  // whatever format the PNG reader chose.
  EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), Plot().Render());
}

// A full disk (the file size limit stands in for it) fails both saves, naming the file and why;
// the earlier file of that name stays as it was. The limit cuts each file a little before its
// end, so that the last bytes are the ones lost.
TEST_F(LogWindowTest, AShortWriteFailsTheSaveAndKeepsTheEarlierFile) {
  const std::int64_t spike = start_ + TFakeLogSource::kSpikeAt;
  window_->SetView({spike - 2000, spike + 2000});
  QTemporaryDir dir;
  struct TCase {
    const char* Name;
    TResult<void> (TLogWindow::*Save)(const QString&) const;
  };
  for (const TCase& c :
       {TCase{"range.csv", &TLogWindow::ExportCsv}, TCase{"chart.png", &TLogWindow::ExportPng}}) {
    const QString path = dir.filePath(QString::fromLatin1(c.Name));
    ASSERT_TRUE((window_.get()->*c.Save)(path).Ok()) << c.Name;
    const qint64 whole = QFileInfo(path).size();
    ASSERT_GT(whole, 100) << c.Name;
    {
      QFile earlier(path);
      ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
      earlier.write("earlier\n");
    }
    const TResult<void> saved = [&] {
      const FileSizeLimit limit(static_cast<rlim_t>(whole - 10));
      return (window_.get()->*c.Save)(path);
    }();
    ASSERT_FALSE(saved.Ok()) << c.Name;
    EXPECT_TRUE(saved.Error().contains(path)) << saved.Error().toStdString();
    EXPECT_TRUE(saved.Error().contains(QLatin1String("too large"), Qt::CaseInsensitive))
        << saved.Error().toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "earlier\n") << c.Name;
  }
}

TEST_F(LogWindowTest, FollowingScrollsWithNewPollsUnlessTheUserLooksBack) {
  window_->ShowWidth(kHourMs);
  window_->SetFollow(true);
  EXPECT_TRUE(source_->following);
  // 120 polls of 500 ms.
  source_->Grow(120);  // a minute more
  window_->Refresh();
  // The hour's width stays and its end moves to the newest poll; last_ is still the old end, hence
  // the added minute.
  EXPECT_EQ(window_->View(), (TViewRange{last_ + kMinuteMs + 1 - kHourMs, last_ + kMinuteMs + 1}));

  Key(Qt::Key_Left);
  const TViewRange back = window_->View();
  source_->Grow(120);
  window_->Refresh();
  // Following is still on, but the view moved off the end must stay where the user put it.
  EXPECT_EQ(window_->View(), back);

  // Back at the end, the view scrolls along again without SetFollow() being called anew.
  Key(Qt::Key_End);
  source_->Grow(120);
  window_->Refresh();
  EXPECT_EQ(window_->View().ToMs, source_->Span().LastMs + 1);

  window_->SetFollow(false);
  EXPECT_FALSE(source_->following);
}

TEST_F(LogWindowTest, SkippedLinesAreCountedAndReportShowsOnlyWhenWired) {
  source_->skipped = {2, 1, 3};
  source_->Grow(1);
  window_->Refresh();
  EXPECT_EQ(window_->SkippedText(),
            QStringLiteral("Skipped: 2 unreadable, 1 cut off, 3 out of order (placed by time)"));
  source_->skipped.CopiedPolls = 40;
  window_->Refresh();
  EXPECT_EQ(window_->SkippedText(),
            QStringLiteral("Skipped: 2 unreadable, 1 cut off, 3 out of order (placed by time); 40 "
                           "polls of a file that copies another, counted once"));

  QPushButton* report = nullptr;
  for (auto* b : window_->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Report\u2026")) report = b;
  ASSERT_NE(report, nullptr);
  EXPECT_FALSE(report->isVisible());
  std::optional<TViewRange> asked;
  window_->SetReportHandler([&](const TViewRange& v) { asked = v; });
  EXPECT_TRUE(report->isVisible());
  report->click();
  ASSERT_TRUE(asked);
  EXPECT_EQ(*asked, window_->View());
}

QPushButton* ButtonOf(const QWidget& window, const QString& text) {
  for (auto* b : window.findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Reopening a log whose first poll is not read yet: the window says it is reading, never that
// the log is empty, and names no range (the instant 0 would read as 1970/01/01).
TEST_F(LogWindowTest, BeforeTheFirstPollIsReadItSaysItIsReading) {
  auto source = std::make_unique<TFakeLogSource>(QDate(2026, 12, 14), 0);
  TFakeLogSource* fake = source.get();
  fake->progress = 0;
  TLogWindow window(std::move(source));
  window.show();
  window.Refresh();
  EXPECT_EQ(window.Plot().Notice(), QStringLiteral("Reading the log\u2026"));
  EXPECT_EQ(window.RangeText(), QStringLiteral("reading the log\u2026"));
  fake->progress = 1;
  fake->Grow(0);
  window.Refresh();
  EXPECT_EQ(window.Plot().Notice(), QStringLiteral("No polls in this log yet"));
  EXPECT_FALSE(window.RangeText().contains(QStringLiteral("1970")));
  fake->Grow(10);
  window.Refresh();
  EXPECT_TRUE(window.Plot().Notice().isEmpty());
  EXPECT_TRUE(window.RangeText().endsWith(QStringLiteral("2026/12/14 00:00:04")))
      << window.RangeText().toStdString();
}

// The keys move the chart as soon as the window is there: the chart has the focus, and a key
// that reaches the window itself is the chart's too.
TEST_F(LogWindowTest, KeysWorkWithoutAClickIntoTheChart) {
  EXPECT_EQ(window_->focusWidget(), &Plot());
  const TViewRange before = window_->View();
  QKeyEvent zoom(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &zoom);
  EXPECT_NEAR(static_cast<double>(window_->View().Width()), before.Width() / 2.0, 1.0);
}

// Week and Month are the calendar's: from the locale's first day of the week, from the 1st;
// the arrows step to the one before and after.
TEST_F(LogWindowTest, WeekAndMonthAreCalendarPeriodsWithStepsBothWays) {
  const auto local = [](int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0)).toMSecsSinceEpoch();
  };
  struct TCase {
    const char* what;
    QLocale locale;
    QString button;
    int steps;
    TViewRange want;
  };
  const QLocale german(QLocale::German, QLocale::Germany);
  const QLocale american(QLocale::English, QLocale::UnitedStates);
  const TCase cases[] = {
      {"a German week starts on Monday",
       german,
       QStringLiteral("Week"),
       0,
       {local(2026, 12, 14), local(2026, 12, 21)}},
      {"an American week on Sunday",
       american,
       QStringLiteral("Week"),
       0,
       {local(2026, 12, 13), local(2026, 12, 20)}},
      {"the week before",
       german,
       QStringLiteral("Week"),
       -1,
       {local(2026, 12, 7), local(2026, 12, 14)}},
      {"the month", german, QStringLiteral("Month"), 0, {local(2026, 12, 1), local(2027, 1, 1)}},
      {"the month before",
       german,
       QStringLiteral("Month"),
       -1,
       {local(2026, 11, 1), local(2026, 12, 1)}},
      {"two months on",
       american,
       QStringLiteral("Month"),
       2,
       {local(2027, 2, 1), local(2027, 3, 1)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    QLocale::setDefault(c.locale);
    window_->ShowAll();
    QPushButton* period = ButtonOf(*window_, c.button);
    ASSERT_NE(period, nullptr);
    period->click();
    QPushButton* step =
        ButtonOf(*window_, c.steps < 0 ? QStringLiteral("\u25c0") : QStringLiteral("\u25b6"));
    ASSERT_NE(step, nullptr);
    for (int i = 0; i < std::abs(c.steps); ++i) step->click();
    EXPECT_EQ(window_->View(), c.want);
  }
  QLocale::setDefault(QLocale::system());
  // Outside a calendar period an arrow steps by the view's width.
  window_->SetView({start_ + kHourMs, start_ + 2 * kHourMs});
  ButtonOf(*window_, QStringLiteral("\u25b6"))->click();
  EXPECT_EQ(window_->View(), (TViewRange{start_ + 2 * kHourMs, start_ + 3 * kHourMs}));
}

// The bands of a report shade the chart while "Bands" is on, on their quantity's axis.
TEST_F(LogWindowTest, BandsAreShadedWhenAskedFor) {
  window_->SetView({start_, last_ + 1});
  QPushButton* bands = ButtonOf(*window_, QStringLiteral("Bands"));
  ASSERT_NE(bands, nullptr);
  EXPECT_FALSE(bands->isVisible()) << "no bands given yet";
  const QRect r = Plot().PlotRect();
  const int gapX = r.left() + static_cast<int>((TFakeLogSource::kGapFrom + kHourMs) * r.width() /
                                               window_->View().Width());
  const int inside = Plot().RowOf(TQuantity::Humidity, 45);
  const int outside = Plot().RowOf(TQuantity::Humidity, 75);
  window_->SetBands({{TQuantity::Humidity, 40.0, 60.0}});
  EXPECT_TRUE(bands->isVisible());
  EXPECT_TRUE(bands->isChecked());
  QImage image = Plot().Render();
  EXPECT_EQ(image.pixel(gapX, inside), qRgb(255 / 6, 255 / 6, 0)) << "humidity's yellow, faint";
  EXPECT_EQ(image.pixel(gapX, outside), qRgb(0, 0, 0));
  bands->click();
  image = Plot().Render();
  EXPECT_EQ(image.pixel(gapX, inside), qRgb(0, 0, 0));
}

// No grid line looks like a limit: the one at 50 %RH is blue like the others.
TEST_F(LogWindowTest, NoGridLineIsRed) {
  const QImage image = Plot().Render();
  const QRect r = Plot().PlotRect();
  int blue = 0;
  for (const int percent : {10, 50, 90}) {
    const int y = Plot().RowOf(TQuantity::Humidity, percent);
    for (int x = r.left(); x <= r.right(); ++x) {
      ASSERT_NE(image.pixel(x, y), qRgb(255, 0, 0)) << percent << " %RH at x " << x;
      blue += image.pixel(x, y) == qRgb(0, 0, 255) ? 1 : 0;
    }
  }
  EXPECT_GT(blue, r.width() / 2) << "the dotted lines are there";
}

}  // namespace
}  // namespace vx

// The chart drawn from the envelope: a single poll's spike reaches its row in its column, in the
// band's colour, and gaps (no polls, polls without values) stay free of ink.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "FakeLogSource.h"
#include "logview/LogPlot.h"
#include "tests/common/ScopedTimeZone.h"

namespace vx {
namespace {

using test::TFakeLogSource;

class LogPlotTest : public ::testing::Test {
 protected:
  LogPlotTest() : plot_(source_) {
    plot_.resize(880, 440);
    plot_.SetView({source_.StartMs(), source_.StartMs() + 2 * kDayMs});
  }

  // The column whose range holds the instant.
  int ColumnOf(std::int64_t ms) const {
    for (int c = 0; c < plot_.PlotRect().width(); ++c) {
      if (plot_.InstantAtColumn(c) <= ms && ms < plot_.InstantAtColumn(c + 1)) return c;
    }
    return -1;
  }

  // The first pixel of the grid column that holds the instant: where that column is drawn.
  int GridX(std::int64_t ms) const {
    const auto& edges = plot_.Grid().Edges;
    const std::int64_t start = edges[static_cast<std::size_t>(ColumnOfInstant(edges, ms))];
    const QRect r = plot_.PlotRect();
    return r.left() +
           static_cast<int>(std::lround(static_cast<double>(start - plot_.View().FromMs) *
                                        r.width() / plot_.View().Width()));
  }

  test::ScopedTimeZone zone_{"CET-1"};
  TFakeLogSource source_;
  TLogPlot plot_;
};

TEST_F(LogPlotTest, ASinglePollSpikeReachesItsRowInTheBandColour) {
  ASSERT_FALSE(plot_.DrawsPolls());
  const QImage image = plot_.Render();
  const QRect r = plot_.PlotRect();
  const int x = r.left() + ColumnOf(source_.StartMs() + TFakeLogSource::kSpikeAt);
  const int y = plot_.RowOf(TQuantity::Humidity, TFakeLogSource::kSpikeRh);
  ASSERT_GT(y, r.top());
  // Humidity's yellow at 45 %, alone on black.
  EXPECT_EQ(image.pixel(x, y), qRgb(115, 115, 0));
  // Nothing above the spike in its column, and the spike is that column's alone.
  EXPECT_EQ(image.pixel(x, y - 1), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(x - 1, y), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(x + 1, y), qRgb(0, 0, 0));
}

TEST_F(LogPlotTest, GapsAndPollsWithoutValuesAreNotBridged) {
  const QImage image = plot_.Render();
  const QRect r = plot_.PlotRect();
  struct TCase {
    const char* what;
    std::int64_t offset;
  };
  for (const TCase& c :
       {TCase{"no polls", (TFakeLogSource::kGapFrom + TFakeLogSource::kGapTo) / 2},
        TCase{"polls without values", TFakeLogSource::kEmptyFrom + 5 * kMinuteMs}}) {
    SCOPED_TRACE(c.what);
    const int x = r.left() + ColumnOf(source_.StartMs() + c.offset);
    for (int y = r.top(); y <= r.bottom(); ++y) {
      // Every quantity's colour has green in it; the grid (blue, red) has none.
      ASSERT_EQ(qGreen(image.pixel(x, y)), 0) << "ink at row " << y;
    }
  }
  // The columns beside the gap do have ink: the test looks at the right place.
  const int before = r.left() + ColumnOf(source_.StartMs() + TFakeLogSource::kGapFrom - kMinuteMs);
  bool ink = false;
  for (int y = r.top(); y <= r.bottom(); ++y) ink = ink || qGreen(image.pixel(before, y)) > 0;
  EXPECT_TRUE(ink);
}

TEST_F(LogPlotTest, ZoomedInItDrawsThePollsAndBreaksAtAGap) {
  // Two minutes around half a minute without polls: the polls themselves, and no line across.
  const std::int64_t from = source_.StartMs() + TFakeLogSource::kShortGapFrom - 45 * kSecondMs;
  plot_.SetView({from, from + 2 * kMinuteMs});
  ASSERT_TRUE(plot_.DrawsPolls());
  const QImage image = plot_.Render();
  const QRect r = plot_.PlotRect();
  auto xOf = [&](std::int64_t offset) {
    return r.left() +
           static_cast<int>((source_.StartMs() + offset - from) * r.width() / (2 * kMinuteMs));
  };
  auto inked = [&](int x) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      if (qGreen(image.pixel(x, y)) > 0) return true;
    return false;
  };
  const std::int64_t before = TFakeLogSource::kShortGapFrom - 10 * kSecondMs;
  EXPECT_TRUE(inked(xOf(before)));
  EXPECT_FALSE(inked(xOf(TFakeLogSource::kShortGapFrom + 15 * kSecondMs)));
  EXPECT_TRUE(inked(xOf(TFakeLogSource::kShortGapTo + 10 * kSecondMs)));
  EXPECT_EQ(image.pixel(xOf(before), plot_.RowOf(TQuantity::Humidity, TFakeLogSource::Rh(before))),
            qRgb(255, 255, 0));
}

// Zoomed in on a range whose polls the source has not read yet: the envelope is drawn
// meanwhile, never an empty chart, and the polls once they are there.
TEST_F(LogPlotTest, ZoomedInWithoutThePollsInHandItDrawsTheEnvelope) {
  const std::int64_t from = source_.StartMs() + 6 * kHourMs;
  plot_.SetView({from, from + 2 * kMinuteMs});
  ASSERT_TRUE(plot_.DrawsPolls());
  const QRect r = plot_.PlotRect();
  const int y = plot_.RowOf(TQuantity::Humidity, TFakeLogSource::Rh(6 * kHourMs + kMinuteMs));
  for (const bool inHand : {false, true}) {
    SCOPED_TRACE(inHand ? "polls in hand" : "polls not in hand");
    source_.pollsInHand = inHand;
    const QImage image = plot_.Render();
    int inked = 0;
    for (int x = r.left(); x <= r.right(); ++x) inked += qGreen(image.pixel(x, y)) > 0 ? 1 : 0;
    // The fake's envelope is exact: a poll every 500 ms in columns of 150 ms, in 3 of 10.
    EXPECT_GT(inked, r.width() / 4) << "humidity across the chart";
  }
}

// Every stretch without polls is marked under the axis at every zoom, however narrow against a
// column, and nothing else is.
TEST_F(LogPlotTest, EveryStretchWithoutPollsIsMarkedUnderTheAxis) {
  const std::int64_t start = source_.StartMs();
  struct TCase {
    const char* what;
    TViewRange view;
  };
  const TCase cases[] = {
      {"two days", {start, start + 2 * kDayMs}},
      {"a month", {start + 2 * kDayMs - kMonthMs, start + 2 * kDayMs}},
      {"a year", {start + 2 * kDayMs - 365 * kDayMs, start + 2 * kDayMs}},
      {"four hours", {start + kDayMs + kHourMs, start + kDayMs + 5 * kHourMs}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    plot_.SetView(c.view);
    const QImage image = plot_.Render();
    const QRect r = plot_.PlotRect();
    const QRect row = TLogPlot::GapRowFor(r);
    ASSERT_GT(row.top(), r.bottom()) << "under the plot";
    const auto xOf = [&](std::int64_t offset) {
      return r.left() +
             static_cast<int>(std::floor(static_cast<double>(start + offset - c.view.FromMs) *
                                         r.width() / c.view.Width()));
    };
    std::vector<bool> expected(static_cast<std::size_t>(r.width()), false);
    for (const auto& [from, to] :
         {std::pair{TFakeLogSource::kGapFrom, TFakeLogSource::kGapTo},
          std::pair{TFakeLogSource::kShortGapFrom, TFakeLogSource::kShortGapTo}}) {
      const int x0 = xOf(from);
      const int x1 = std::max(x0 + 1, xOf(to));
      for (int x = std::max(x0, r.left()); x < std::min(x1, r.right() + 1); ++x)
        expected[static_cast<std::size_t>(x - r.left())] = true;
    }
    int marked = 0;
    for (int x = r.left(); x <= r.right(); ++x) {
      const bool red = image.pixel(x, row.top() + 1) == qRgb(255, 0, 0);
      ASSERT_EQ(red, expected[static_cast<std::size_t>(x - r.left())]) << "x " << x;
      marked += red ? 1 : 0;
    }
    if (c.view.FromMs <= start + TFakeLogSource::kShortGapFrom &&
        start + TFakeLogSource::kShortGapTo <= c.view.ToMs) {
      EXPECT_GE(marked, 1) << "the half minute, too";
    }
  }
}

// While a first open reads, a stretch without polls may only not have been read yet: shaded
// and labelled as such, with no mark of a stretch without polls; once read, it is black and
// marked.
TEST_F(LogPlotTest, WhileReadingTheUnreadPartIsShadedNotDrawnAsAnOutage) {
  const QRect r = plot_.PlotRect();
  const QRect row = TLogPlot::GapRowFor(r);
  const int x = r.left() + ColumnOf(source_.StartMs() + TFakeLogSource::kGapFrom + kHourMs);
  // Between the grid's lines, where only the chart's own ink may be.
  const int y = (plot_.RowOf(TQuantity::Humidity, 90) + plot_.RowOf(TQuantity::Humidity, 100)) / 2;
  source_.progress = 0.5;
  QImage image = plot_.Render();
  EXPECT_EQ(image.pixel(x, y), TLogPlot::kNotReadYetColor);
  EXPECT_NE(image.pixel(x, row.top() + 1), qRgb(255, 0, 0));
  source_.progress = 1;
  image = plot_.Render();
  EXPECT_EQ(image.pixel(x, y), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(x, row.top() + 1), qRgb(255, 0, 0));
}

TEST(CelsiusScale, HoldsTheValuesInTenRoundSteps) {
  struct TCase {
    double lo, hi, from, step;
  };
  for (const TCase& c : {TCase{4, 30, 0, 5}, TCase{0, 50, 0, 5}, TCase{-3, 30, -5, 5},
                         TCase{-12, 45, -20, 10}, TCase{10, 95, 0, 10}, TCase{-40, 120, -40, 20}}) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
    const TCelsiusScale s = CelsiusScaleFor(c.lo, c.hi);
    EXPECT_EQ(s.From, c.from);
    EXPECT_EQ(s.Step, c.step);
  }
}

// The preservation index of one fake poll.
double PiAt(std::int64_t offset) {
  return *DerivedOf(TDerived::PreservationIndex, TFakeLogSource::Temperature(offset),
                    TFakeLogSource::Rh(offset));
}

// Three hours across the two without polls: columns short enough for their polls to be asked
// for, so each column's PI is its polls' own; the stretch without polls stays black.
TEST_F(LogPlotTest, ThePreservationIndexIsDrawnWherePollsAreAndAGapStaysEmpty) {
  const std::int64_t from = source_.StartMs() + TFakeLogSource::kGapFrom - 30 * kMinuteMs;
  plot_.SetView({from, from + 3 * kHourMs});
  plot_.SetChartQuantity(TChartQuantity::PreservationIndex);
  ASSERT_FALSE(plot_.DrawsPolls());
  const QRect r = plot_.PlotRect();
  struct TCase {
    const char* what;
    bool inHand;
    QRgb color;  // of the figure's own value in the column of a poll
  };
  for (const TCase& c : {TCase{"polls in hand", true, TLogPlot::kDerivedColor},
                         TCase{"only the envelope", false, TLogPlot::kDerivedBoundBand}}) {
    SCOPED_TRACE(c.what);
    source_.pollsInHand = c.inHand;
    source_.Grow(0);  // news, as a real source has when the polls come in
    const QImage image = plot_.Render();
    for (const std::int64_t offset :
         {TFakeLogSource::kGapFrom - 20 * kMinuteMs, TFakeLogSource::kGapTo + 20 * kMinuteMs}) {
      const int x = GridX(source_.StartMs() + offset);
      EXPECT_EQ(image.pixel(x, plot_.DerivedRowOf(PiAt(offset))), c.color)
          << "the poll's PI at " << offset;
    }
    const int x = r.left() + ColumnOf(source_.StartMs() + TFakeLogSource::kGapFrom + kHourMs);
    for (int y = r.top(); y <= r.bottom(); ++y) {
      const QRgb p = image.pixel(x, y);
      ASSERT_TRUE(p == qRgb(0, 0, 0) || p == qRgb(0, 0, 255)) << "ink in the gap at row " << y;
    }
  }
}

// The read-out names the charted figure: a column's own range where its polls are read, a bound
// where they are not.
TEST_F(LogPlotTest, TheReadOutNamesTheChartedFigureAndWhetherItIsABound) {
  plot_.SetChartQuantity(TChartQuantity::PreservationIndex);
  const std::int64_t from = source_.StartMs() + TFakeLogSource::kGapFrom - 30 * kMinuteMs;
  struct TCase {
    const char* what;
    TViewRange view;
    const char* says;
  };
  for (const TCase& c : {TCase{"three hours", {from, from + 3 * kHourMs}, "years"},
                         TCase{"two days", plot_.View(), "years (bound from T and RH)"}}) {
    SCOPED_TRACE(c.what);
    plot_.SetView(c.view);
    const QString text = plot_.ReadOutAt(plot_.PlotRect().left() + 40);
    EXPECT_TRUE(text.contains(QStringLiteral("  PI "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromUtf8(c.says))) << text.toStdString();
  }
  plot_.SetView({from, from + 3 * kHourMs});
  EXPECT_FALSE(plot_.ReadOutAt(plot_.PlotRect().left() + 40).contains(QStringLiteral("bound")));
}

// Two days: the columns' polls are not asked for, so the band is the bound from the columns'
// extremes of T and RH, drawn lighter; every poll's PI lies inside it.
TEST_F(LogPlotTest, ZoomedOutThePreservationIndexIsABoundThatHoldsEveryPoll) {
  plot_.SetChartQuantity(TChartQuantity::PreservationIndex);
  const QImage image = plot_.Render();
  int seen = 0;
  for (const TLogPoll& poll : source_.All()) {
    if (!poll.Values[0] || (poll.InstantMs - source_.StartMs()) % (7 * kMinuteMs) != 0) continue;
    const double pi = *DerivedOf(TDerived::PreservationIndex, *poll.Values[1], *poll.Values[0]);
    const int x = GridX(poll.InstantMs);
    ASSERT_EQ(image.pixel(x, plot_.DerivedRowOf(pi)), TLogPlot::kDerivedBoundBand)
        << "the poll at " << poll.InstantMs - source_.StartMs();
    ++seen;
  }
  EXPECT_GT(seen, 300);
}

// The mould index as the statistics read it: a line through the hours, none across an hour
// without polls, and nothing of another range.
TEST_F(LogPlotTest, TheMouldIndexIsALineOfItsHoursWithGapsAsGaps) {
  const std::int64_t from = source_.StartMs() + kDayMs;
  plot_.SetView({from, from + 12 * kHourMs});
  plot_.SetChartQuantity(TChartQuantity::MouldIndex);
  std::vector<TMouldHour> hours;
  for (int h = 0; h < 12; ++h) {
    if (h == 5 || h == 6) continue;  // no polls
    hours.push_back({from + h * kHourMs, 0.25 * h});
  }
  const QRect r = plot_.PlotRect();
  const auto xAt = [&](std::int64_t ms) {
    return r.left() + static_cast<int>((ms - from) * r.width() / (12 * kHourMs));
  };
  const auto inked = [&](const QImage& image, int x) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      if (image.pixel(x, y) == TLogPlot::kDerivedColor) return true;
    return false;
  };
  plot_.SetMould({from - kHourMs, from + 12 * kHourMs}, hours);
  EXPECT_FALSE(inked(plot_.Render(), xAt(from + 2 * kHourMs))) << "another range's index";
  plot_.SetMould(plot_.View(), hours);
  const QImage image = plot_.Render();
  EXPECT_EQ(image.pixel(xAt(from + 3 * kHourMs), plot_.DerivedRowOf(0.5)), TLogPlot::kDerivedColor)
      << "the index at the end of hour 2";
  EXPECT_TRUE(inked(image, xAt(from + 2 * kHourMs + kHourMs / 2)));
  EXPECT_FALSE(inked(image, xAt(from + 6 * kHourMs))) << "no line across the hours without polls";
  EXPECT_TRUE(inked(image, xAt(from + 8 * kHourMs + kHourMs / 2)));
}

TEST(LinearScale, HoldsTheValuesInTenRoundSteps) {
  struct TCase {
    double lo, hi, from, step;
  };
  for (const TCase& c : {TCase{31.2, 58.7, 30, 5}, TCase{8.1, 9.3, 8, 0.2}, TCase{40, 40, 40, 0.1},
                         TCase{12, 480, 0, 50}}) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
    const TLinearScale s = LinearScaleFor(c.lo, c.hi);
    EXPECT_NEAR(s.From, c.from, 1e-9);
    EXPECT_NEAR(s.Step, c.step, 1e-9);
    EXPECT_EQ(s.Steps, 10);
  }
}

}  // namespace
}  // namespace vx

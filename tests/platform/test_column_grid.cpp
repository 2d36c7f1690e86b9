// The chart's column grid: lengths that divide the local day (or whole days), starting at local
// midnight, chosen by the zoom, and the summer-time changes' 23 and 25 hour days.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "platform/format/ColumnGrid.h"

namespace vx {
namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;

const QTimeZone kBerlin("Europe/Berlin");

std::int64_t Local(int y, int m, int d, int h = 0, int min = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min), kBerlin).toMSecsSinceEpoch();
}

QDateTime Wall(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, kBerlin);
}

// The grid covers the range with whole columns, each starting at local midnight plus a
// multiple of its length on the wall clock, and no longer than the zoom allows.
TEST(ColumnGrid, ColumnsDivideTheDayFromLocalMidnightAtEveryZoom) {
  struct TCase {
    const char* what;
    std::int64_t From, To;
    int Columns;
    std::int64_t StepMs;
    int Days;
  };
  const std::int64_t year = Local(2026, 1, 1);
  const TCase cases[] = {
      {"a year on 1020 px", year, Local(2027, 1, 1), 1020, 12 * kHour, 0},
      {"a year on 300 px", year, Local(2027, 1, 1), 300, 0, 2},
      {"two months on 1000 px", Local(2026, 9, 1), Local(2026, 11, 1), 1000, 2 * kHour, 0},
      {"a week from mid-day", Local(2026, 3, 4, 13, 7), Local(2026, 3, 11, 13, 7), 1000,
       12 * kMinute, 0},
      {"four days", Local(2026, 3, 27), Local(2026, 3, 31), 1000, 6 * kMinute, 0},
      {"the night of the repeated hour", Local(2026, 10, 25, 1, 30), Local(2026, 10, 25, 4, 30),
       800, 20 * kSecond, 0},
      {"ten years", year, Local(2036, 1, 1), 1000, 0, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TColumnGrid grid = ColumnGridFor(c.From, c.To, c.Columns, kBerlin);
    EXPECT_EQ(grid.StepMs, c.StepMs);
    EXPECT_EQ(grid.Days, c.Days);
    ASSERT_GE(grid.Edges.size(), 2u);
    EXPECT_LE(grid.Edges.front(), c.From);
    EXPECT_GT(grid.Edges[1], c.From);
    EXPECT_GE(grid.Edges.back(), c.To);
    EXPECT_LT(grid.Edges[grid.Edges.size() - 2], c.To);
    EXPECT_LE(grid.Columns(), c.Columns + 1);
    for (std::size_t i = 0; i + 1 < grid.Edges.size(); ++i) {
      ASSERT_LT(grid.Edges[i], grid.Edges[i + 1]);
      const QDateTime wall = Wall(grid.Edges[i]);
      const std::int64_t sinceMidnight =
          grid.Edges[i] - Local(wall.date().year(), wall.date().month(), wall.date().day());
      if (grid.Days > 0) {
        ASSERT_EQ(sinceMidnight, 0) << wall.toString(Qt::ISODate).toStdString();
        ASSERT_EQ(wall.date().toJulianDay() % grid.Days, 0);
      } else if (grid.StepMs >= 2 * kHour) {
        // On the wall clock: the hour of the change makes its column longer or shorter.
        ASSERT_EQ(wall.time().msecsSinceStartOfDay() % grid.StepMs, 0)
            << wall.toString(Qt::ISODate).toStdString();
      } else {
        ASSERT_EQ(sinceMidnight % grid.StepMs, 0) << wall.toString(Qt::ISODate).toStdString();
      }
    }
  }
}

// The days of the changes: 23 and 25 hours, still starting at midnight; short columns count
// the hours as they pass, long ones keep to the wall clock.
TEST(ColumnGrid, SummerTimeDaysKeepTheirMidnights) {
  struct TCase {
    const char* what;
    QDate Day;
    int Columns;  // asked over the day
    std::vector<std::int64_t> Lengths;
  };
  const TCase cases[] = {
      {"spring, hours", QDate(2026, 3, 29), 23, std::vector<std::int64_t>(23, kHour)},
      {"autumn, hours", QDate(2026, 10, 25), 25, std::vector<std::int64_t>(25, kHour)},
      {"spring, 12 h", QDate(2026, 3, 29), 2, {11 * kHour, 12 * kHour}},
      {"autumn, 6 h", QDate(2026, 10, 25), 5, {7 * kHour, 6 * kHour, 6 * kHour, 6 * kHour}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t from = Local(c.Day.year(), c.Day.month(), c.Day.day());
    const QDate next = c.Day.addDays(1);
    const std::int64_t to = Local(next.year(), next.month(), next.day());
    const TColumnGrid grid = ColumnGridFor(from, to, c.Columns, kBerlin);
    std::vector<std::int64_t> lengths;
    for (std::size_t i = 0; i + 1 < grid.Edges.size(); ++i)
      lengths.push_back(grid.Edges[i + 1] - grid.Edges[i]);
    EXPECT_EQ(lengths, c.Lengths);
    EXPECT_EQ(grid.Edges.front(), from);
    EXPECT_EQ(grid.Edges.back(), to);
  }
}

TEST(ColumnGrid, AnInstantFindsItsColumn) {
  const std::vector<std::int64_t> edges = {0, 10, 20, 30};
  struct TCase {
    std::int64_t At;
    int Column;
  };
  for (const TCase& c :
       {TCase{-1, -1}, TCase{0, 0}, TCase{9, 0}, TCase{10, 1}, TCase{29, 2}, TCase{30, 3}}) {
    EXPECT_EQ(ColumnOfInstant(edges, c.At), c.Column) << c.At;
  }
  EXPECT_TRUE(ColumnGridFor(5, 5, 10, kBerlin).Edges.empty());
  EXPECT_TRUE(ColumnGridFor(0, 5, 0, kBerlin).Edges.empty());
}

}  // namespace
}  // namespace vx

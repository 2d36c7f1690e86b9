// The time axis labels itself from seconds to months on round local times, a short day of
// summer time's start included.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include "logview/TimeAxis.h"
#include "logview/ViewRange.h"
#include "tests/common/ScopedTimeZone.h"

namespace vx {
namespace {

// QDateTime built from a date and a time alone means local time, so the result depends on the zone
// in force. Call this only after ScopedTimeZone has been set up in the test.
std::int64_t Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

QStringList Labels(const std::vector<TTimeTick>& ticks) {
  QStringList labels;
  for (const TTimeTick& t : ticks) labels << t.Label;
  return labels;
}

TEST(TimeAxis, LabelsRoundLocalTimesFromSecondsToMonths) {
  // In POSIX notation the sign is reversed: CET-1 is one hour ahead of UTC. The string has no
  // summer time rule, so each day in the table has 24 hours.
  test::ScopedTimeZone zone("CET-1");
  struct TCase {
    const char* what;
    std::int64_t from, to;
    QStringList labels;
  };
  const TCase cases[] = {
      {"a minute",
       Local(2026, 12, 15, 13),
       Local(2026, 12, 15, 13, 1),
       {"13:00:00", "13:00:10", "13:00:20", "13:00:30", "13:00:40", "13:00:50"}},
      {"an hour",
       Local(2026, 12, 15, 13, 7),
       Local(2026, 12, 15, 14, 7),
       {"13:10", "13:20", "13:30", "13:40", "13:50", "14:00"}},
      {"two days",
       Local(2026, 12, 14),
       Local(2026, 12, 16),
       {"14 Dec", "06:00", "12:00", "18:00", "15 Dec", "06:00", "12:00", "18:00"}},
      {"two months",
       Local(2026, 11, 3),
       Local(2027, 1, 2),
       {"9 Nov", "16 Nov", "23 Nov", "30 Nov", "7 Dec", "14 Dec", "21 Dec", "28 Dec"}},
      {"a year",
       Local(2026, 1, 1),
       Local(2027, 1, 1),
       {"2026", "Mar 2026", "May 2026", "Jul 2026", "Sep 2026", "Nov 2026"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The labels come from the range alone, since 800 is the same for each case. Two months from
    // Tuesday 3 November give Mondays, the first on the 9th. A year gives every second month, with
    // January shown as the bare year.
    const auto ticks = TimeTicks(c.from, c.to, 800);
    EXPECT_EQ(Labels(ticks), c.labels);
    for (const TTimeTick& t : ticks) {
      EXPECT_GE(t.Ms, c.from);
      // The end of the range is exclusive: the minute case stops at 13:00:50 and has no tick at
      // 13:01:00.
      EXPECT_LT(t.Ms, c.to);
    }
  }
}

TEST(TimeAxis, TheShortDayOfSummerTimeKeepsRoundHours) {
  test::ScopedTimeZone zone("Europe/Berlin");
  const std::int64_t from = Local(2026, 3, 29);
  const std::int64_t to = Local(2026, 3, 30);
  // Clocks in Berlin jump from 02:00 to 03:00 on this date, so the day lasts 23 hours. Checking
  // that first shows that the zone's rules are in force before any label is compared.
  ASSERT_EQ(to - from, 23 * kHourMs);
  const auto ticks = TimeTicks(from, to, 800);
  EXPECT_EQ(Labels(ticks),
            QStringList({"29 Mar", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"}));
  ASSERT_GE(ticks.size(), 2u);
  // 03:00 came two hours after midnight that day.
  EXPECT_EQ(ticks[1].Ms - from, 2 * kHourMs);
}

}  // namespace
}  // namespace vx

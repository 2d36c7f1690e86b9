/*
 * Chooses a tick step from a table and walks it in local wall-clock time, then turns each stop
 * back into a real instant. WallOf leads into that wall-clock count and InstantOf leads out of it,
 * which is why ticks stay on round local times when the UTC offset changes. Stops that do not
 * exist locally or fall outside the range are dropped, and the label depends on the step.
 */
#include "logview/TimeAxis.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <array>
#include <optional>

#include "logview/ViewRange.h"
#include "platform/format/DateTime.h"

namespace vx {
namespace {

// Days and months are stepped on the calendar, since a local day may have 23 or 25 hours and
// months differ in length.
enum class TUnit { Wall, Days, Months };

struct TStep {
  TUnit Unit;
  std::int64_t Size;     // ms of wall-clock time, days, or months
  std::int64_t Nominal;  // its length in ms, to pick it
};

// Must stay sorted by Nominal, since TimeTicks takes the first entry that is long enough. Nominal
// serves that choice alone; the ticks are placed by Size.
constexpr std::array kSteps = {
    TStep{TUnit::Wall, kSecondMs, kSecondMs},
    TStep{TUnit::Wall, 2 * kSecondMs, 2 * kSecondMs},
    TStep{TUnit::Wall, 5 * kSecondMs, 5 * kSecondMs},
    TStep{TUnit::Wall, 10 * kSecondMs, 10 * kSecondMs},
    TStep{TUnit::Wall, 15 * kSecondMs, 15 * kSecondMs},
    TStep{TUnit::Wall, 30 * kSecondMs, 30 * kSecondMs},
    TStep{TUnit::Wall, kMinuteMs, kMinuteMs},
    TStep{TUnit::Wall, 2 * kMinuteMs, 2 * kMinuteMs},
    TStep{TUnit::Wall, 5 * kMinuteMs, 5 * kMinuteMs},
    TStep{TUnit::Wall, 10 * kMinuteMs, 10 * kMinuteMs},
    TStep{TUnit::Wall, 15 * kMinuteMs, 15 * kMinuteMs},
    TStep{TUnit::Wall, 30 * kMinuteMs, 30 * kMinuteMs},
    TStep{TUnit::Wall, kHourMs, kHourMs},
    TStep{TUnit::Wall, 2 * kHourMs, 2 * kHourMs},
    TStep{TUnit::Wall, 3 * kHourMs, 3 * kHourMs},
    TStep{TUnit::Wall, 6 * kHourMs, 6 * kHourMs},
    TStep{TUnit::Wall, 12 * kHourMs, 12 * kHourMs},
    TStep{TUnit::Days, 1, kDayMs},
    TStep{TUnit::Days, 2, 2 * kDayMs},
    TStep{TUnit::Days, 7, kWeekMs},
    TStep{TUnit::Months, 1, 31 * kDayMs},
    TStep{TUnit::Months, 2, 62 * kDayMs},
    TStep{TUnit::Months, 3, 92 * kDayMs},
    TStep{TUnit::Months, 6, 183 * kDayMs},
    TStep{TUnit::Months, 12, 366 * kDayMs},
    TStep{TUnit::Months, 24, 731 * kDayMs},
    TStep{TUnit::Months, 60, 1827 * kDayMs},
    TStep{TUnit::Months, 120, 3653 * kDayMs},
};

// Rounds down where C++ division rounds towards zero: FloorDiv(-1, 1000) is -1, not 0. Times
// before 1970 need this to start at or before the range.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The local wall clock of an instant, counted as if it were UTC milliseconds.
std::int64_t WallOf(std::int64_t ms) {
  // The offset is the one in force at that instant. At UTC+2, ms 0 becomes 7,200,000, which reads
  // as 02:00.
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
  return ms + std::int64_t{local.offsetFromUtc()} * kSecondMs;
}

// The instant of a local date and time; none when that time does not exist (the hour skipped
// at the start of summer time). In the repeated hour the toolkit picks one of the two.
std::optional<std::int64_t> InstantOf(const QDate& date, const QTime& time) {
  const QDateTime local(date, time);
  // The toolkit may move a time in the skipped hour instead of calling it invalid, so the result
  // is also compared with what was asked for.
  if (!local.isValid() || local.time() != time || local.date() != date) return std::nullopt;
  return local.toMSecsSinceEpoch();
}

QString TimeLabel(std::int64_t ms, bool seconds) {
  const TFormatSettings fs = TFormatSettings::System();
  const TDateTime local = DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(ms));
  return FormatDateTime(seconds ? u"hh:mm:ss" : u"hh:mm", local, fs);
}

QString DayLabel(const QDate& date) {
  return QLocale::system().toString(date, QStringLiteral("d MMM"));
}

// January shows the bare year, which marks where a new year starts among the month labels.
QString MonthLabel(const QDate& date) {
  return date.month() == 1 ? QString::number(date.year())
                           : QLocale::system().toString(date, QStringLiteral("MMM yyyy"));
}

}  // namespace

// Example: a day on 1000 px is 86,400 ms per pixel, so 80 px need 6,912,000 ms. The first step at
// least that long is two hours, which puts the ticks about 83 px apart.
std::vector<TTimeTick> TimeTicks(std::int64_t fromMs, std::int64_t toMs, int widthPx,
                                 int minSpacingPx) {
  std::vector<TTimeTick> ticks;
  if (toMs <= fromMs || widthPx <= 0) return ticks;
  const double msPerPx = static_cast<double>(toMs - fromMs) / widthPx;
  const double wanted = msPerPx * minSpacingPx;
  // A range too long for any entry keeps the last one, ten years.
  const TStep* step = &kSteps.back();
  for (const TStep& s : kSteps) {
    if (static_cast<double>(s.Nominal) >= wanted) {
      step = &s;
      break;
    }
  }
  const std::int64_t wallFrom = WallOf(fromMs);
  const std::int64_t wallTo = WallOf(toMs);
  auto add = [&](std::optional<std::int64_t> ms, QString label) {
    // The loops begin at a round time at or before the range, so early stops are filtered out
    // here.
    if (ms && *ms >= fromMs && *ms < toMs) ticks.push_back({*ms, std::move(label)});
  };
  switch (step->Unit) {
    case TUnit::Wall: {
      // Sub-day steps divide a day, so counting from the epoch lands on local midnight too.
      for (std::int64_t wall = FloorDiv(wallFrom, step->Size) * step->Size; wall <= wallTo;
           wall += step->Size) {
        const QDateTime w = QDateTime::fromMSecsSinceEpoch(wall, QTimeZone::utc());
        const auto ms = InstantOf(w.date(), w.time());
        // A stop in the skipped hour is left out rather than moved to an odd time.
        if (!ms) continue;
        const bool midnight = w.time() == QTime(0, 0);
        add(ms, midnight ? DayLabel(w.date()) : TimeLabel(*ms, step->Size < kMinuteMs));
      }
      break;
    }
    case TUnit::Days: {
      std::int64_t day = FloorDiv(wallFrom, kDayMs);
      // Weeks start on Monday; 1970-01-01 was a Thursday.
      const std::int64_t phase = step->Size == 7 ? 3 : 0;
      // Goes back to the start of the step. Day 0 with phase 3 gives 3, so the week begins at day
      // -3, Monday 1969-12-29. The second modulo keeps the remainder from being negative before
      // 1970.
      day -= ((day + phase) % step->Size + step->Size) % step->Size;
      const QDate epoch(1970, 1, 1);
      for (; day * kDayMs <= wallTo; day += step->Size) {
        const QDate date = epoch.addDays(day);
        add(InstantOf(date, QTime(0, 0)), DayLabel(date));
      }
      break;
    }
    case TUnit::Months: {
      const QDate first = QDateTime::fromMSecsSinceEpoch(wallFrom, QTimeZone::utc()).date();
      // Months are counted from year 0, January being 0. May 2026 is 24316; with a step of 3 it
      // goes back to 24315, April 2026.
      int months = first.year() * 12 + first.month() - 1;
      months -= months % static_cast<int>(step->Size);
      for (;; months += static_cast<int>(step->Size)) {
        const QDate date(months / 12, months % 12 + 1, 1);
        // Read as UTC so that it is on the same scale as wallTo.
        if (QDateTime(date, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() > wallTo) break;
        add(InstantOf(date, QTime(0, 0)), MonthLabel(date));
      }
      break;
    }
  }
  return ticks;
}

}  // namespace vx

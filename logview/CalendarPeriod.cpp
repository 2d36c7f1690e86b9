/*
 * Finds the local-time week or month around an instant, or some steps away, as the span from one
 * midnight to the next period's.
 */
#include "logview/CalendarPeriod.h"

#include <QDateTime>

namespace vx {
namespace {

std::int64_t Midnight(const QDate& date) {
  return QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
}

QDate FirstDayOf(TPeriod period, const QDate& date, Qt::DayOfWeek firstDay) {
  if (period == TPeriod::Month) return QDate(date.year(), date.month(), 1);
  // With Sunday (7) as first day, a Wednesday (3) gives (3 - 7 + 7) % 7 = 3 days back.
  return date.addDays(-((date.dayOfWeek() - static_cast<int>(firstDay) + 7) % 7));
}

QDate After(TPeriod period, const QDate& first, int steps) {
  return period == TPeriod::Month ? first.addMonths(steps) : first.addDays(7 * steps);
}

}  // namespace

TViewRange CalendarPeriod(TPeriod period, std::int64_t instantMs, Qt::DayOfWeek firstDay) {
  const QDate first =
      FirstDayOf(period, QDateTime::fromMSecsSinceEpoch(instantMs).date(), firstDay);
  return {Midnight(first), Midnight(After(period, first, 1))};
}

TViewRange StepPeriod(TPeriod period, std::int64_t fromMs, int steps, Qt::DayOfWeek firstDay) {
  const QDate first = FirstDayOf(period, QDateTime::fromMSecsSinceEpoch(fromMs).date(), firstDay);
  // Stepping from the 1st keeps addMonths() from shortening a day such as the 31st.
  const QDate start = After(period, first, steps);
  return {Midnight(start), Midnight(After(period, start, 1))};
}

}  // namespace vx

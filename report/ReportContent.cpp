/*
 * Formats instants and lengths of time as the report's text, with instants shown in the zone the
 * caller passes.
 */
#include "report/ReportContent.h"

namespace vx::report {

namespace {

QDateTime Local(int64_t ms, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

}  // namespace

QString PeriodText(int64_t fromMs, int64_t toMs, const QTimeZone& zone) {
  const QDateTime from = Local(fromMs, zone);
  const QDateTime to = Local(toMs, zone);
  // The end is exclusive, so midnight on 2026-11-04 gives 2026-11-03 as the last day.
  if (from.time() == QTime(0, 0) && to.time() == QTime(0, 0)) {
    return QStringLiteral("%1 to %2")
        .arg(from.date().toString(Qt::ISODate), to.date().addDays(-1).toString(Qt::ISODate));
  }
  return QStringLiteral("%1 to %2").arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
}

QString LocalText(int64_t ms, const QTimeZone& zone) {
  return Local(ms, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString LengthText(int64_t ms) {
  const int64_t s = ms / 1000;
  if (s >= 3600) {
    // Leftover seconds are dropped: 7,425 s gives 2 h and 123 % 60 = 3, so "2 h 03 min".
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
  }
  if (s >= 60) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
  return QStringLiteral("%1 s").arg(s);
}

}  // namespace vx::report

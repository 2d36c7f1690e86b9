#include "alarms/AlarmInstant.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <cstdlib>

namespace vx {

TAlarmInstant CurrentAlarmInstant() {
  const QDateTime now = QDateTime::currentDateTime();
  return TAlarmInstant{now.toMSecsSinceEpoch(), now.offsetFromUtc()};
}

QString FormatIsoInstant(const TAlarmInstant& instant) {
  // The wall time is the UTC instant moved by the offset; the offset is written by hand because
  // Qt writes "Z" for a zero offset.
  const QDateTime wall = QDateTime::fromMSecsSinceEpoch(
      instant.UtcMs + std::int64_t{instant.UtcOffsetSeconds} * 1000, QTimeZone::utc());
  const int offsetMinutes = std::abs(instant.UtcOffsetSeconds) / 60;
  return QLocale::c().toString(wall, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
         (instant.UtcOffsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
         QStringLiteral("%1:%2")
             .arg(offsetMinutes / 60, 2, 10, QLatin1Char('0'))
             .arg(offsetMinutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace vx

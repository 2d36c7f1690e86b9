/*
 * Converts between Qt date-times and a double counting days since 1899-12-30, and prints such a
 * double by a pattern. Decode splits the double into a date and the milliseconds of its day;
 * QDateTimeFromDateTime and FormatDateTime both go through it, so they round alike.
 * DateTimeFromQDateTime goes the other way, and LocalStampOf pairs its result with the UTC offset.
 */
#include "platform/format/DateTime.h"

#include <cmath>

namespace vx {
namespace {

constexpr qint64 kMsPerDay = 86'400'000;
const QDate kEpoch(1899, 12, 30);

struct TBrokenDown {
  QDate Date;
  qint64 MsOfDay = 0;
};

TBrokenDown Decode(TDateTime value) {
  // Round to the millisecond once, on the whole value, so 23:59:59.9996 carries into the next day.
  const qint64 totalMs = std::llround(value * static_cast<double>(kMsPerDay));
  qint64 days = totalMs / kMsPerDay;
  qint64 ms = totalMs % kMsPerDay;
  // Division truncates toward zero, so a value before the epoch needs this step to keep ms in
  // 0..86399999. For -0.25, days is 0 and ms is -21600000; they become -1 and 64800000, which is
  // 1899-12-29 18:00.
  if (ms < 0) {
    ms += kMsPerDay;
    --days;
  }
  return {kEpoch.addDays(days), ms};
}

void AppendTwoDigits(QString& out, int v) {
  out += QChar(u'0' + (v / 10) % 10);
  out += QChar(u'0' + v % 10);
}

bool StartsWith(QStringView s, qsizetype at, QStringView token) {
  return s.sliced(at).startsWith(token);
}

}  // namespace

TDateTime DateTimeFromQDateTime(const QDateTime& local) {
  const QDateTime l = local.toLocalTime();
  const qint64 days = kEpoch.daysTo(l.date());
  const qint64 ms = l.time().msecsSinceStartOfDay();
  // The fraction is added even when days is negative, which is the form Decode expects: 1899-12-29
  // 18:00 gives -1 + 0.75 = -0.25.
  return static_cast<double>(days) + static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

QDateTime QDateTimeFromDateTime(TDateTime value) {
  const TBrokenDown b = Decode(value);
  return QDateTime(b.Date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(b.MsOfDay)));
}

TLocalStamp LocalStampOf(const QDateTime& instant) {
  const QDateTime local = instant.toLocalTime();
  return {DateTimeFromQDateTime(local), local.offsetFromUtc()};
}

QDateTime CurrentInstant() {
  return QDateTime::currentDateTimeUtc();
}

QString FormatDateTime(QStringView pattern, TDateTime value, const TFormatSettings& settings) {
  const TBrokenDown b = Decode(value);
  // Milliseconds are cut here, not rounded, so 12:00:00.999 still prints second 00.
  const qint64 secs = b.MsOfDay / 1000;
  const int hour = static_cast<int>(secs / 3600);
  const int minute = static_cast<int>(secs / 60 % 60);
  const int second = static_cast<int>(secs % 60);

  QString out;
  out.reserve(pattern.size() + 8);
  bool lastFieldWasHour = false;  // "mm" right after an "hh" field is the minute
  for (qsizetype i = 0; i < pattern.size();) {
    const QChar c = pattern[i];
    // Tried before "yy", which would otherwise match twice and print 2024 as 2424.
    if (StartsWith(pattern, i, u"yyyy")) {
      const int year = b.Date.year();
      AppendTwoDigits(out, year / 100);
      AppendTwoDigits(out, year % 100);
      i += 4;
    } else if (StartsWith(pattern, i, u"yy")) {
      AppendTwoDigits(out, b.Date.year() % 100);
      i += 2;
    } else if (StartsWith(pattern, i, u"mm")) {
      // In "yyyy/mm/dd hh:mm" the first "mm" is the month and the second the minute, as only ':'
      // stands between it and "hh".
      AppendTwoDigits(out, lastFieldWasHour ? minute : b.Date.month());
      i += 2;
    } else if (StartsWith(pattern, i, u"dd")) {
      AppendTwoDigits(out, b.Date.day());
      i += 2;
    } else if (StartsWith(pattern, i, u"hh")) {
      AppendTwoDigits(out, hour);
      i += 2;
      lastFieldWasHour = true;
      continue;
    } else if (StartsWith(pattern, i, u"ss")) {
      AppendTwoDigits(out, second);
      i += 2;
    } else {
      out += c == u'/' ? settings.DateSeparator : c == u':' ? settings.TimeSeparator : c;
      ++i;
      if (!c.isLetter()) continue;  // non-letters between "hh" and "mm" keep the minute reading
    }
    lastFieldWasHour = false;
  }
  return out;
}

}  // namespace vx

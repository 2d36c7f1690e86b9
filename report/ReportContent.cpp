/*
 * Words the texts that a report shows about its period, its times and the polls it leaves out. The
 * functions keep no state: instants come in as UTC milliseconds and are turned into local time by
 * the zone passed in. NoticeLines builds on LocalText and reads only the gathered content, so it
 * can be called once the figures are complete.
 */
#include "report/ReportContent.h"

#include <algorithm>

namespace vx::report {

namespace {

QDateTime Local(int64_t ms, const QTimeZone& zone) {
  return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

}  // namespace

QString PeriodText(int64_t fromMs, int64_t toMs, const QTimeZone& zone) {
  const QDateTime from = Local(fromMs, zone);
  const QDateTime to = Local(toMs, zone);
  if (from.time() == QTime(0, 0) && to.time() == QTime(0, 0)) {
    // The period's end is exclusive, so the last day shown is the one before it: an end at
    // midnight of the 4th reads as the 3rd.
    return QStringLiteral("%1 to %2")
        .arg(from.date().toString(Qt::ISODate), to.date().addDays(-1).toString(Qt::ISODate));
  }
  return QStringLiteral("%1 to %2").arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
}

QString LocalText(int64_t ms, const QTimeZone& zone) {
  return Local(ms, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString LengthText(int64_t ms) {
  // Rounds half up; a negative length counts as 0.
  const auto rounded = [ms](int64_t unit) { return (std::max<int64_t>(0, ms) + unit / 2) / unit; };
  // The unit is chosen by the rounded seconds: 59,600 ms is "1 min 0 s", not "60 s".
  const int64_t s = rounded(1000);
  if (s >= 3600) {
    // Rounded from the milliseconds, not from s, to round only once: 7,229,600 ms is "2 h 00 min",
    // while the 7,230 rounded seconds would round again to "2 h 01 min".
    const int64_t minutes = rounded(60'000);
    return QStringLiteral("%1 h %2 min")
        .arg(minutes / 60)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
  }
  if (s >= 60) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
  return QStringLiteral("%1 s").arg(s);
}

QStringList NoticeLines(const TReportContent& c) {
  QStringList lines;
  for (const TFileTrouble& t : c.Troubles) {
    QStringList what;
    if (t.Unreadable > 0) what << QStringLiteral("%1 unreadable").arg(t.Unreadable);
    if (t.CutOff > 0) what << QStringLiteral("%1 cut off").arg(t.CutOff);
    // Both texts go into one arg call, so a path that itself contains "%2" is not taken for a
    // placeholder.
    lines << QStringLiteral("Not read: %1: lines %2").arg(t.Path, what.join(QStringLiteral(", ")));
  }
  const auto when = [&](uint64_t n, int64_t first, int64_t last) {
    // Several polls can share one instant; they then get a single time instead of a range from it
    // to itself.
    return n == 1 || first == last ? QStringLiteral("%1 poll%2 at %3")
                                         .arg(n)
                                         .arg(n == 1 ? "" : "s")
                                         .arg(LocalText(first, c.Zone))
                                   : QStringLiteral("%1 polls from %2 to %3")
                                         .arg(n)
                                         .arg(LocalText(first, c.Zone), LocalText(last, c.Zone));
  };
  const TStatisticsResult& s = c.Stats;
  if (s.ImplausiblePolls > 0) {
    lines << QStringLiteral("Implausible: %1 with values no probe reads, not in the figures")
                 .arg(when(s.ImplausiblePolls, s.FirstImplausibleMs, s.LastImplausibleMs));
  }
  for (const TPollGroup& g : c.LeftOut) {
    lines << QStringLiteral("Left out: %1, more than a year from all others (a clock not yet set?)")
                 .arg(when(g.Polls, g.FirstMs, g.LastMs));
  }
  // The two counts do not overlap: 90 merged and 10 conflicting polls read as "100 polls", "10 of
  // them" with other values.
  if (c.MergedPolls + c.ConflictingPolls > 0) {
    lines << QStringLiteral(
                 "Counted once: %1 polls held by more than one file (a rotation kept "
                 "twice, a copy), %2 of them with other values in a later file (the "
                 "first file's values count)")
                 .arg(c.MergedPolls + c.ConflictingPolls)
                 .arg(c.ConflictingPolls);
  }
  if (c.CopiedFilePolls > 0) {
    lines << QStringLiteral("Read once: files that copy another file whole, %1 polls left out")
                 .arg(c.CopiedFilePolls);
  }
  return lines;
}

}  // namespace vx::report

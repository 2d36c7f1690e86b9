/*
 * Builds the strings the log window displays from plain numbers and the structs a log source
 * returns. Small helpers format one value or one instant, and the longer texts are put together
 * from them, so separators and decimals stay uniform. Fields that mark absence (a zero count, an
 * empty optional, a figure not yet known) are tested before the numbers beside them are used.
 * Nothing here keeps state between calls apart from a constant table of names.
 */
#include "logview/LogTexts.h"

#include <QDateTime>
#include <array>

#include "platform/format/DateTime.h"
#include "platform/format/DisplayFormat.h"
#include "platform/format/FormatSettings.h"
#include "preservation/PreservationIndex.h"

namespace vx {
namespace {

std::size_t Index(TQuantity q) {
  return static_cast<std::size_t>(q);
}

// QDateTime reads the milliseconds as UTC and yields local time, so the day and hour shown follow
// the viewer's time zone.
TDateTime LocalOf(std::int64_t ms) {
  return DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(ms));
}

QString One(double value) {
  return FormatFloat1(value, TFormatSettings::System().DecimalSeparator);
}

}  // namespace

QString QuantityName(TQuantity q) {
  static const std::array<QString, kQuantityCount> kNames = {
      QStringLiteral("RH"), QStringLiteral("T"), QStringLiteral("DP")};
  return kNames[Index(q)];
}

// Temperature and dew point share a unit, so a text that shows both needs QuantityName to tell
// them apart.
QString UnitOf(TQuantity q) {
  return q == TQuantity::Humidity ? QStringLiteral("%RH") : QStringLiteral("\u00b0C");
}

QString InstantText(std::int64_t ms) {
  // The date and the space after it take 11 characters. The sliced(11) calls below rely on that to
  // leave just the time, so a change of this pattern must change them too.
  return FormatDateTime(u"yyyy/mm/dd hh:mm:ss", LocalOf(ms), TFormatSettings::System());
}

QString ValueText(std::optional<double> value) {
  return value ? One(*value) : QStringLiteral("--.-");
}

QString PollText(const TLogPoll& poll) {
  QString text = InstantText(poll.InstantMs);
  for (int i = 0; i < kQuantityCount; ++i) {
    const auto q = static_cast<TQuantity>(i);
    text += QStringLiteral("  %1 %2 %3")
                .arg(QuantityName(q), ValueText(poll.Values[Index(q)]), UnitOf(q));
  }
  return text;
}

QString ColumnText(std::int64_t fromMs, std::int64_t toMs, const TEnvelopeColumn& column) {
  // Days are compared in local time, as they are displayed. toMs is the exclusive end, so a column
  // from 23:00 to midnight ends on the next date and shows both dates in full.
  const bool sameDay =
      QDateTime::fromMSecsSinceEpoch(fromMs).date() == QDateTime::fromMSecsSinceEpoch(toMs).date();
  QString text = InstantText(fromMs) + QStringLiteral(" \u2013 ") +
                 (sameDay ? InstantText(toMs).sliced(11) : InstantText(toMs));
  text += QStringLiteral("  min / mean / max");
  for (int i = 0; i < kQuantityCount; ++i) {
    const auto q = static_cast<TQuantity>(i);
    const TColumnValues& v = column.Values[Index(q)];
    text += QStringLiteral("  %1 ").arg(QuantityName(q));
    // Without a measurement Min, Mean and Max are meaningless zeros, so one "--.-" stands for the
    // three.
    text += v.Count == 0 ? ValueText(std::nullopt)
                         : QStringLiteral("%1 / %2 / %3").arg(One(v.Min), One(v.Mean), One(v.Max));
    text += QLatin1Char(' ') + UnitOf(q);
  }
  return text;
}

QString StatisticsText(TQuantity q, const TQuantityStatistics& s) {
  // Worked out before the count is tested because the share is valid even with no values: 0.985
  // gives "98.5", and an unmeasured range "0.0".
  const QString share = One(100 * s.MeasuredShare);
  if (s.Count == 0) {
    return QStringLiteral("%1  no values  measured %2 %").arg(QuantityName(q), share);
  }
  // Times still being looked up show as an ellipsis, never as a time that may be wrong.
  const QString pending = QStringLiteral("\u2026");
  return QStringLiteral("%1  min %2 %3 (%4)  max %5 %3 (%6)  mean %7 %3  measured %8 %")
      .arg(QuantityName(q), One(s.Min), UnitOf(q), s.InstantsKnown ? InstantText(s.MinMs) : pending,
           One(s.Max), s.InstantsKnown ? InstantText(s.MaxMs) : pending, One(s.Mean), share);
}

QString PreservationText(const TPreservationStatistics& p) {
  const QString pending = QStringLiteral("\u2026");
  if (!p.Known) {
    return QStringLiteral("TWPI %1  EMC %1  mould index max %1").arg(pending);
  }
  QString twpi = QStringLiteral("no values");
  // The rating is taken from the full value, not from the rounded one shown beside it.
  if (p.TwpiYears) {
    twpi = QStringLiteral("%1 years (%2)")
               .arg(One(*p.TwpiYears), QString::fromLatin1(preservation::RatingName(
                                           preservation::RatingOf(*p.TwpiYears))));
  }
  // Added to "no values" as well, where it tells that there were polls but none could be counted.
  if (p.TwpiLeftOut == 1) twpi += QStringLiteral(", 1 poll left out");
  if (p.TwpiLeftOut > 1) twpi += QStringLiteral(", %1 polls left out").arg(p.TwpiLeftOut);
  const QString emc = p.EmcMin && p.EmcMax
                          ? QStringLiteral("%1 \u2013 %2 %").arg(One(*p.EmcMin), One(*p.EmcMax))
                          : QStringLiteral("no values");
  // Two decimals: the index's first stage is 1, and its growth in a day is often below 0.1.
  QString mould = QString::number(p.MouldMax, 'f', 2);
  // QString::number writes a point whatever the locale, so the user's separator is put in
  // afterwards.
  mould.replace(u'.', TFormatSettings::System().DecimalSeparator);
  // MouldMax is also 0 when no hour was worked, which would otherwise read as a measured "0.00".
  if (p.MouldHours == 0) mould = QStringLiteral("no values");
  QString text = QStringLiteral("TWPI %1  EMC %2  mould index max %3").arg(twpi, emc, mould);
  if (p.MouldGapHours > 0)
    text += QStringLiteral(" (%1 h without polls held)").arg(p.MouldGapHours);
  return text;
}

QString DurationText(std::int64_t ms) {
  constexpr std::int64_t kSecond = 1000;
  constexpr std::int64_t kMinute = 60 * kSecond;
  const auto two = [](std::int64_t n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
  };
  // Rounded to the unit shown last; what rounds up to the next unit is shown in that.
  if ((ms + 50) / 100 < 600) return One(static_cast<double>(ms) / kSecond) + QStringLiteral(" s");
  const std::int64_t s = (ms + kSecond / 2) / kSecond;
  if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(two(s % 60));
  // Rounded from the milliseconds, not from s, so rounding happens once: 5,369,600 ms is 89 min
  // here, but going through 5,370 s would make it 90.
  const std::int64_t m = (ms + kMinute / 2) / kMinute;
  if (m < 24 * 60) return QStringLiteral("%1 h %2 min").arg(m / 60).arg(two(m % 60));
  // For m = 4570: 3 days, 76 % 24 = 4 hours and 10 minutes, shown as "3 d 04 h 10 min".
  return QStringLiteral("%1 d %2 h %3 min")
      .arg(m / (24 * 60))
      .arg(two(m / 60 % 24))
      .arg(two(m % 60));
}

QString GapText(const TPollGap& gap) {
  const bool tenths = gap.LengthMs < 60 * 1000;
  const auto at = [tenths](std::int64_t ms) {
    QString text = InstantText(ms);
    if (tenths) {
      text += TFormatSettings::System().DecimalSeparator;
      // The remainder is negative before 1970, so it is shifted into 0..999 first: -300 ms gives
      // 700 and the digit 7. The tenth is cut, not rounded, because a carry could not reach the
      // seconds already written.
      text += QString::number((ms % 1000 + 1000) % 1000 / 100);
    }
    return text;
  };
  const bool sameDay = QDateTime::fromMSecsSinceEpoch(gap.FromMs).date() ==
                       QDateTime::fromMSecsSinceEpoch(gap.ToMs).date();
  // The two instants merely bound the search here, so they go without tenths, and the length is
  // the figure that counts.
  if (!gap.Located) {
    return QStringLiteral("no polls for %1 within %2 \u2013 %3")
        .arg(DurationText(gap.LengthMs), InstantText(gap.FromMs),
             sameDay ? InstantText(gap.ToMs).sliced(11) : InstantText(gap.ToMs));
  }
  return QStringLiteral("no polls from %1 to %2 (%3)")
      .arg(at(gap.FromMs), sameDay ? at(gap.ToMs).sliced(11) : at(gap.ToMs),
           DurationText(gap.LengthMs));
}

QString SkippedText(const TSkippedLines& skipped) {
  QString text =
      QStringLiteral("Skipped: %1 unreadable, %2 cut off, %3 out of order (placed by time)")
          .arg(skipped.Unparsed)
          .arg(skipped.Fragments)
          .arg(skipped.OutOfOrder);
  if (skipped.CopiedPolls > 0) {
    text += QStringLiteral("; %1 polls of a file that copies another, counted once")
                .arg(skipped.CopiedPolls);
  }
  return text;
}

}  // namespace vx

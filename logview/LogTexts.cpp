/*
 * Turns the log window's instants, values, polls, envelope columns and statistics into one-line
 * texts. The longer texts are put together from the same few helpers, so a quantity's name and
 * unit, a local time and a one-decimal number look alike wherever they appear. Numbers take the
 * system's decimal separator, and nothing is kept between calls but a constant table of names.
 */
#include "logview/LogTexts.h"

#include <QDateTime>
#include <array>

#include "platform/format/DateTime.h"
#include "platform/format/DisplayFormat.h"
#include "platform/format/FormatSettings.h"

namespace vx {
namespace {

std::size_t Index(TQuantity q) {
  return static_cast<std::size_t>(q);
}

TDateTime LocalOf(std::int64_t ms) {
  return DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(ms));
}

QString One(double value) {
  return FormatFloat1(value, TFormatSettings::System().DecimalSeparator);
}

}  // namespace

QString QuantityName(TQuantity q) {
  // The order must follow TQuantity's numbering, since the enum value is the index: DewPoint = 2
  // picks "DP".
  static const std::array<QString, kQuantityCount> kNames = {
      QStringLiteral("RH"), QStringLiteral("T"), QStringLiteral("DP")};
  return kNames[Index(q)];
}

QString UnitOf(TQuantity q) {
  return q == TQuantity::Humidity ? QStringLiteral("%RH") : QStringLiteral("\u00b0C");
}

// Local time to the second; with no milliseconds in the format, polls 500 ms apart can read the
// same.
QString InstantText(std::int64_t ms) {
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
  const bool sameDay =
      QDateTime::fromMSecsSinceEpoch(fromMs).date() == QDateTime::fromMSecsSinceEpoch(toMs).date();
  // The end drops its date when both ends fall on one local day. The 11 characters cut are
  // "yyyy/mm/dd" and the space after it, so this depends on InstantText's format.
  QString text = InstantText(fromMs) + QStringLiteral(" \u2013 ") +
                 (sameDay ? InstantText(toMs).sliced(11) : InstantText(toMs));
  for (int i = 0; i < kQuantityCount; ++i) {
    const auto q = static_cast<TQuantity>(i);
    const TColumnValues& v = column.Values[Index(q)];
    text += QStringLiteral("  %1 ").arg(QuantityName(q));
    // With Count 0 the other fields mean nothing, so dashes stand in for them.
    text += v.Count == 0 ? ValueText(std::nullopt)
                         : QStringLiteral("%1 / %2 / %3").arg(One(v.Min), One(v.Mean), One(v.Max));
    text += QLatin1Char(' ') + UnitOf(q);
  }
  return text;
}

QString StatisticsText(TQuantity q, const TQuantityStatistics& s) {
  // A share of 0.5 reads as 50.0; it is meaningful even with Count 0, unlike the extremes and the
  // mean.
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

QString SkippedText(const TSkippedLines& skipped) {
  return QStringLiteral("Skipped: %1 unreadable, %2 cut off, %3 out of order (placed by time)")
      .arg(skipped.Unparsed)
      .arg(skipped.Fragments)
      .arg(skipped.OutOfOrder);
}

}  // namespace vx

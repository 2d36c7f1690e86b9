/*
 * Reads the command line of a report into options, or into an error text that names the word at
 * fault. ParseReportOptions walks the arguments once and hands dates to ReadWhen and bands to
 * ParseEmcBand and ParseBand. Times become UTC milliseconds here, with the end exclusive, so later
 * code does not deal with the local notation. A time that can be read in two ways is accepted with
 * a note; one that does not exist is refused.
 */
#include "report/ReportOptions.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vx::report {

namespace {

// A number in the log's notation ("." as decimal separator), whatever the user's locale.
std::optional<double> Number(const QString& text) {
  bool ok = false;
  const double v = QLocale::c().toDouble(text, &ok);
  // The conversion can succeed on words for infinity or not-a-number, which are no use as a bound.
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QString Quoted(const QString& word) {
  return u'"' + word + u'"';
}

}  // namespace

bool AsksForReport(const QStringList& arguments) {
  // The first argument is the program's own name and is skipped.
  return arguments.size() > 1 && arguments.mid(1).contains(QStringLiteral("--report"));
}

namespace {

QString NeitherDateNorTime(const QString& option, const QString& word) {
  const bool from = option == u"--from";
  return QStringLiteral("%1 %2 is neither a date (%3) nor an ISO 8601 date-time (%4)")
      .arg(option, Quoted(word), from ? QStringLiteral("2026-11-01") : QStringLiteral("2026-11-30"),
           from ? QStringLiteral("2026-11-01T08:00:00+01:00")
                : QStringLiteral("2026-11-30T18:00:00+01:00"));
}

QString OffsetText(int seconds) {
  // The sign is written apart because a QTime cannot be negative: -12,600 s becomes "-03:30".
  return (seconds < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
         QTime(0, 0).addSecs(std::abs(seconds)).toString(QStringLiteral("HH:mm"));
}

}  // namespace

TResult<TWhen> ReadWhen(const QString& option, const QString& word, bool asEnd) {
  static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  if (dateOnly.match(word).hasMatch()) {
    // The pattern checks only the shape; a day such as February 30 passes it and is caught by
    // isValid.
    const QDate date = QDate::fromString(word, Qt::ISODate);
    if (!date.isValid()) return TError{NeitherDateNorTime(option, word)};
    // Local midnight, found by the toolkit (a day cut by summer time has 23 or 25 hours).
    return TWhen{QDateTime(asEnd ? date.addDays(1) : date, QTime(0, 0)).toMSecsSinceEpoch(), {}};
  }
  // A date-time: "T" between date and time; with "Z" or "+01:00" it is that instant, without it
  // is local time.
  static const QRegularExpression dateTime(QStringLiteral(
      "^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?)(Z|[+-]\\d{2}:?\\d{2})?$"));
  const QRegularExpressionMatch m = dateTime.match(word);
  if (!m.hasMatch()) return TError{NeitherDateNorTime(option, word)};
  // Group 5 is the "Z" or the offset. With it the word names one instant, so neither the local
  // zone nor asEnd matters.
  if (!m.captured(5).isEmpty()) {
    const QDateTime when = QDateTime::fromString(word, Qt::ISODateWithMs);
    if (!when.isValid()) return TError{NeitherDateNorTime(option, word)};
    return TWhen{when.toMSecsSinceEpoch(), {}};
  }
  const QDate date = QDate::fromString(m.captured(1), Qt::ISODate);
  const QTime time = QTime::fromString(m.captured(2), Qt::ISODateWithMs);
  // The pattern lets an hour such as 25 through; the parsed time is invalid then.
  if (!date.isValid() || !time.isValid()) return TError{NeitherDateNorTime(option, word)};
  // The wall clock read as UTC, then each offset in force within half a day of it tried: one
  // that holds is an instant of that local time; none in a gap, two in a repeated hour.
  const int64_t wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
  const QTimeZone zone = QTimeZone::systemTimeZone();
  const auto offsetAt = [&](int64_t ms) {
    return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
  };
  std::vector<std::pair<int64_t, int>> found;  // instant, offset
  // Twelve hours to either side lie the offsets before and after a change near that time.
  for (const int64_t probe : {wall - 43'200'000, wall + 43'200'000}) {
    const int offset = offsetAt(probe);
    const int64_t instant = wall - int64_t{offset} * 1000;
    // An offset counts only if it is in force at the instant it yields. When clocks go from +02:00
    // back to +01:00 at 03:00, 02:30 gives 00:30 and 01:30 UTC and both hold; when they go forward
    // at 02:00, 02:30 gives the same two instants and neither holds. On an ordinary day both
    // probes give one instant, which is kept once.
    if (offsetAt(instant) == offset && (found.empty() || found.front().first != instant))
      found.emplace_back(instant, offset);
  }
  if (found.empty()) {
    return TError{QStringLiteral("%1 %2 does not exist in local time: summer time skips that hour "
                                 "(%3); give an offset or another time")
                      .arg(option, Quoted(word), QString::fromUtf8(zone.id()))};
  }
  if (found.size() == 1) return TWhen{found.front().first, {}};
  // Orders by instant, so the front is the first pass through the repeated hour and the back the
  // second.
  std::sort(found.begin(), found.end());
  // A start takes the earlier pass and an end the later, so the period covers the repeated hour in
  // full rather than cutting it.
  const auto& taken = asEnd ? found.back() : found.front();
  const auto& other = asEnd ? found.front() : found.back();
  return TWhen{
      taken.first,
      QStringLiteral("%1 %2 is in the hour that the change to winter time repeats: read "
                     "as its %3 pass (%4%5); for the %6 pass write %4%7")
          .arg(option, Quoted(word), asEnd ? QStringLiteral("second") : QStringLiteral("first"),
               word, OffsetText(taken.second),
               asEnd ? QStringLiteral("first") : QStringLiteral("second"),
               OffsetText(other.second))};
}

std::optional<int64_t> ParseWhen(const QString& word, bool asEnd) {
  // The option's name would appear only in the error and the note, and both are dropped here.
  const TResult<TWhen> when = ReadWhen(QStringLiteral("--from"), word, asEnd);
  if (!when) return std::nullopt;
  return when->Ms;
}

// Splits at the first "=" and then at the first "..": "rh=40..60" gives the name "rh", the lower
// bound 40 and the upper 60. The name must match exactly, in lower case and without spaces.
std::optional<TBand> ParseBand(const QString& word) {
  const qsizetype eq = word.indexOf(u'=');
  if (eq < 0) return std::nullopt;
  const QString name = word.left(eq);
  TBand band;
  if (name == u"rh") {
    band.Quantity = TQuantity::Rh;
  } else if (name == u"t") {
    band.Quantity = TQuantity::Temperature;
  } else if (name == u"dp") {
    band.Quantity = TQuantity::DewPoint;
  } else {
    return std::nullopt;
  }
  const QString range = word.mid(eq + 1);
  const qsizetype dots = range.indexOf(QStringLiteral(".."));
  if (dots < 0) return std::nullopt;
  const QString lower = range.left(dots);
  const QString upper = range.mid(dots + 2);
  // One bound may be missing but not both. The side left out keeps the default of TBand.
  if (lower.isEmpty() && upper.isEmpty()) return std::nullopt;
  if (!lower.isEmpty()) {
    const auto v = Number(lower);
    if (!v) return std::nullopt;
    band.Lower = *v;
  }
  if (!upper.isEmpty()) {
    const auto v = Number(upper);
    if (!v) return std::nullopt;
    band.Upper = *v;
  }
  // Compared only when both were written, since a default is no bound to compare with. Equal
  // bounds such as "rh=50..50" pass.
  if (!lower.isEmpty() && !upper.isEmpty() && band.Lower > band.Upper) return std::nullopt;
  return band;
}

TResult<TReportOptions> ParseReportOptions(const QStringList& arguments) {
  TReportOptions o;
  QString fromWord;
  QString toWord;
  bool sawReport = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    // Takes the following argument and moves i onto it, so that the loop does not read the value
    // again as an option or a file. Empty at the end of the line.
    const auto value = [&]() -> std::optional<QString> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    // The four labels differ only in where their text goes, so one pointer to the target serves
    // them all; null means that the argument is no label.
    QString* label = a == u"--title"      ? &o.Labels.Title
                     : a == u"--location" ? &o.Labels.Location
                     : a == u"--object"   ? &o.Labels.Object
                     : a == u"--probe-id" ? &o.Labels.ProbeId
                                          : nullptr;
    if (a == u"--report") {
      sawReport = true;
    } else if (label != nullptr) {
      const auto v = value();
      if (!v) return TError{a + QStringLiteral(" needs a value")};
      *label = *v;
    } else if (a == u"--from" || a == u"--to" || a == u"--band" || a == u"--out") {
      const auto v = value();
      if (!v) return TError{a + QStringLiteral(" needs a value")};
      if (a == u"--from" || a == u"--to") {
        const TResult<TWhen> when = ReadWhen(a, *v, a == u"--to");
        if (!when) return TError{when.Error()};
        // A note does not stop the parsing; RunReport passes it on as a warning.
        if (!when->Note.isEmpty()) o.Notes << when->Note;
        (a == u"--from" ? o.FromMs : o.ToMs) = when->Ms;
        (a == u"--from" ? fromWord : toWord) = *v;
      } else if (a == u"--band") {
        // Tried first because ParseBand knows only rh, t and dp. A malformed emc word falls
        // through to it, is refused there as well and gets the error below.
        if (const auto emc = ParseEmcBand(*v)) {
          // Copied field by field, to leave the other preservation options as they are. A second
          // emc range replaces the first, whereas the other bands add up.
          o.Preservation.EmcLower = emc->EmcLower;
          o.Preservation.EmcUpper = emc->EmcUpper;
          o.Preservation.EmcGiven = true;
          continue;
        }
        const auto band = ParseBand(*v);
        if (!band) {
          return TError{QStringLiteral("--band %1 is no band: rh, t, dp or emc, then = and a lower "
                                       "bound, an upper bound or both around \"..\" "
                                       "(rh=40..60, t=18.., dp=..12, emc=5..12.5)")
                            .arg(Quoted(*v))};
        }
        o.Bands.push_back(*band);
      } else {
        o.Out = *v;
        // Lower case serves the comparison alone: "Report.PDF" is accepted as a PDF and keeps its
        // spelling in Out.
        const QString lower = v->toLower();
        if (lower.endsWith(QStringLiteral(".pdf"))) {
          o.Format = TReportFormat::Pdf;
        } else if (lower.endsWith(QStringLiteral(".csv"))) {
          o.Format = TReportFormat::Csv;
        } else {
          return TError{
              QStringLiteral("--out %1 ends neither in .pdf nor in .csv").arg(Quoted(*v))};
        }
      }
    } else if (a.startsWith(QStringLiteral("--"))) {
      // Unknown options are refused, so a misspelt one is not taken for a log file.
      return TError{QStringLiteral("%1 does not go with --report").arg(Quoted(a))};
    } else if (sawReport) {
      // Options may stand on either side of --report, files only after it.
      o.Files.emplace_back(a.toStdString());
    } else {
      return TError{QStringLiteral("%1: the log files come after --report").arg(Quoted(a))};
    }
  }
  if (!sawReport) return TError{QStringLiteral("no --report")};
  if (o.Files.empty()) return TError{QStringLiteral("--report needs at least one log file")};
  if (o.Out.isEmpty()) return TError{QStringLiteral("--report needs --out report.pdf or .csv")};
  // Only two given ends can be compared here; a missing one is filled in from the log by
  // GatherReport. The same date for both is valid, as the end is already the next midnight: it
  // asks for that one day.
  if (o.FromMs && o.ToMs && *o.ToMs <= *o.FromMs) {
    return TError{
        QStringLiteral("--to %1 is not after --from %2").arg(Quoted(toWord), Quoted(fromWord))};
  }
  return o;
}

}  // namespace vx::report

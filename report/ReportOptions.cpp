#include "report/ReportOptions.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace vx::report {

namespace {

// A number in the log's notation ("." as decimal separator), whatever the user's locale.
std::optional<double> Number(const QString& text) {
  bool ok = false;
  const double v = QLocale::c().toDouble(text, &ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QString Quoted(const QString& word) {
  return u'"' + word + u'"';
}

}  // namespace

bool AsksForReport(const QStringList& arguments) {
  return arguments.size() > 1 && arguments.mid(1).contains(QStringLiteral("--report"));
}

std::optional<int64_t> ParseWhen(const QString& word, bool asEnd) {
  static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  if (dateOnly.match(word).hasMatch()) {
    const QDate date = QDate::fromString(word, Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    // Local midnight, found by the toolkit (a day cut by summer time has 23 or 25 hours).
    return QDateTime(asEnd ? date.addDays(1) : date, QTime(0, 0)).toMSecsSinceEpoch();
  }
  // A date-time: "T" between date and time; with "Z" or "+01:00" it is that instant, without it
  // is local time.
  static const QRegularExpression dateTime(QStringLiteral(
      "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}(:\\d{2}(\\.\\d{1,3})?)?(Z|[+-]\\d{2}:?\\d{2})?$"));
  if (!dateTime.match(word).hasMatch()) return std::nullopt;
  const QDateTime when = QDateTime::fromString(word, Qt::ISODateWithMs);
  if (!when.isValid()) return std::nullopt;
  return when.toMSecsSinceEpoch();
}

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
    const auto value = [&]() -> std::optional<QString> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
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
      if (a == u"--from") {
        const auto ms = ParseWhen(*v, false);
        if (!ms) {
          return TError{QStringLiteral("--from %1 is neither a date (2026-11-01) nor an ISO 8601 "
                                       "date-time (2026-11-01T08:00:00+01:00)")
                            .arg(Quoted(*v))};
        }
        o.FromMs = *ms;
        fromWord = *v;
      } else if (a == u"--to") {
        const auto ms = ParseWhen(*v, true);
        if (!ms) {
          return TError{QStringLiteral("--to %1 is neither a date (2026-11-30) nor an ISO 8601 "
                                       "date-time (2026-11-30T18:00:00+01:00)")
                            .arg(Quoted(*v))};
        }
        o.ToMs = *ms;
        toWord = *v;
      } else if (a == u"--band") {
        if (const auto emc = ParseEmcBand(*v)) {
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
      return TError{QStringLiteral("%1 does not go with --report").arg(Quoted(a))};
    } else if (sawReport) {
      o.Files.emplace_back(a.toStdString());
    } else {
      return TError{QStringLiteral("%1: the log files come after --report").arg(Quoted(a))};
    }
  }
  if (!sawReport) return TError{QStringLiteral("no --report")};
  if (o.Files.empty()) return TError{QStringLiteral("--report needs at least one log file")};
  if (o.Out.isEmpty()) return TError{QStringLiteral("--report needs --out report.pdf or .csv")};
  if (o.FromMs && o.ToMs && *o.ToMs <= *o.FromMs) {
    return TError{
        QStringLiteral("--to %1 is not after --from %2").arg(Quoted(toWord), Quoted(fromWord))};
  }
  return o;
}

}  // namespace vx::report

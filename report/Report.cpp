#include "report/Report.h"

#include <QLocale>

#include "report/ChartColumns.h"
#include "report/CsvReport.h"
#include "report/PdfReport.h"

namespace vx::report {

TResult<TReportContent> GatherReport(const TReportOptions& options, int chartColumns,
                                     const logread::TOpenOptions& open) {
  auto set = logread::TLogSet::Open(options.Files, open);
  if (!set) return TError{set.Error()};
  TReportContent c;
  c.Zone = QTimeZone::systemTimeZone();
  c.MadeAt = QDateTime::currentDateTime();
  for (const logread::TFileIndex& f : set->Files())
    c.Files << QString::fromStdString(f.Path().string());
  if (set->Counts().Records == 0) return TError{QStringLiteral("no poll in the files given")};
  // Without --to, the period ends after the last poll's 500 ms.
  const int64_t from = options.FromMs.value_or(set->FirstMs());
  const int64_t to = options.ToMs.value_or(set->LastMs() + kPollMs);
  if (to <= from) {
    return TError{QStringLiteral("the period %1 is empty: the log runs from %2 to %3")
                      .arg(PeriodText(from, to, c.Zone), LocalText(set->FirstMs(), c.Zone),
                           LocalText(set->LastMs(), c.Zone))};
  }
  TStatistics stats(from, to, options.Bands, c.Zone);
  TChartColumns chart(from, to, chartColumns);
  auto read = set->ForEachPoll(from, to, [&](const logread::TPoll& p) {
    stats.Add(p);
    chart.Add(p);
    return true;
  });
  if (!read) return TError{read.Error()};
  c.Stats = stats.Finish();
  c.Chart = chart.Finish();
  if (c.Stats.Polls == 0) {
    return TError{QStringLiteral("no poll in the period %1: the log runs from %2 to %3")
                      .arg(PeriodText(from, to, c.Zone), LocalText(set->FirstMs(), c.Zone),
                           LocalText(set->LastMs(), c.Zone))};
  }
  return c;
}

int RunReport(const TReportOptions& options, const QString& version, const TDiagnosticSink& sink,
              const logread::TOpenOptions& open) {
  const QLocale locale = QLocale::system();
  auto content = GatherReport(options, ChartColumnsFor(PageSizeFor(locale)), open);
  if (!content) {
    sink(TSeverity::Error, QStringLiteral("--report: %1").arg(content.Error()));
    return 2;
  }
  content->Version = version;
  const TResult<void> written = options.Format == TReportFormat::Csv
                                    ? WriteCsv(*content, options.Out)
                                    : WritePdf(*content, options.Out, locale);
  if (!written) {
    sink(TSeverity::Error, QStringLiteral("--report: %1").arg(written.Error()));
    return 2;
  }
  return 0;
}

}  // namespace vx::report

#pragma once
// What a report shows, gathered before it is written: the figures, the chart's columns and the
// facts of the title block. The PDF and the CSV are written from it alone.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <vector>

#include "logread/LogSet.h"
#include "report/ReportOptions.h"
#include "report/Statistics.h"

namespace vx::report {

struct TReportContent {
  TStatisticsResult Stats;
  std::vector<logread::TColumn> Chart;
  QStringList Files;  // as read, rotations included
  QString Version;    // of the program
  QDateTime MadeAt;
  QTimeZone Zone;  // the days' and the times' zone
  TReportLabels Labels;
};

// "2026-11-01 to 2026-11-03" when the period is whole local days, else the two instants in
// ISO 8601 with their offsets.
QString PeriodText(int64_t fromMs, int64_t toMs, const QTimeZone& zone);

// A local time as "2026-11-01 14:03:07".
QString LocalText(int64_t ms, const QTimeZone& zone);

// A length of time as "2 h 03 min", "4 min 30 s" or "12 s".
QString LengthText(int64_t ms);

}  // namespace vx::report

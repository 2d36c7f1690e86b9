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
#include "report/StrayPolls.h"

namespace vx::report {

// A file read with lines that could not be: they are not in the figures.
struct TFileTrouble {
  QString Path;
  uint64_t Unreadable = 0;  // lines that are neither poll nor header
  uint64_t CutOff = 0;      // a last line without its end (a crash, a damaged .gz)
};

struct TReportContent {
  TStatisticsResult Stats;
  std::vector<logread::TColumn> Chart;
  QStringList Files;  // as read, rotations included
  std::vector<TFileTrouble> Troubles;
  // Polls far from all others (a clock not yet set) that the default period leaves out.
  std::vector<TPollGroup> LeftOut;
  // Polls that more than one file held (a rotation kept twice, a copy): counted once, the
  // first file's; those whose values differed are the conflicts.
  uint64_t MergedPolls = 0;
  uint64_t ConflictingPolls = 0;
  uint64_t CopiedFilePolls = 0;  // in files that copy another whole, left out before reading
  QString Version;               // of the program
  QDateTime MadeAt;
  QTimeZone Zone;  // the days' and the times' zone
  TReportLabels Labels;
};

// "2026-11-01 to 2026-11-03" when the period is whole local days, else the two instants in
// ISO 8601 with their offsets.
QString PeriodText(int64_t fromMs, int64_t toMs, const QTimeZone& zone);

// A local time as "2026-11-01 14:03:07".
QString LocalText(int64_t ms, const QTimeZone& zone);

// A length of time as "2 h 03 min", "4 min 30 s" or "12 s", rounded to the unit shown (127.999
// min is "2 h 08 min", 14.962 s "15 s").
QString LengthText(int64_t ms);

// What the figures do not hold, one sentence each, for the first page: the files with lines
// not read, the implausible polls, the polls left out of the period. Empty when none.
QStringList NoticeLines(const TReportContent& content);

}  // namespace vx::report

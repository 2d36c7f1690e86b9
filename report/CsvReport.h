#pragma once
// The report's figures as CSV for a spreadsheet: one row per local day with a poll, one per
// stretch without ("no polls"), a totals row, then a row for each thing the figures leave out
// (unreadable_lines, cut_off_lines, implausible_polls, left_out_polls), in the session log's
// notation ("." and ISO 8601) whatever the user's locale.

#include <QString>

#include "platform/base/Result.h"
#include "report/ReportContent.h"

namespace vx::report {

QString CsvText(const TReportContent& content);

// Writes the whole file or nothing (a temporary file renamed into place).
TResult<void> WriteCsv(const TReportContent& content, const QString& path);

}  // namespace vx::report

#pragma once
// The report's figures as CSV for a spreadsheet: one row per local day and a totals row, in the
// session log's notation ("." and ISO 8601) whatever the user's locale.

#include <QString>

#include "platform/base/Result.h"
#include "report/ReportContent.h"

namespace vx::report {

QString CsvText(const TReportContent& content);

// Writes the whole file or nothing (a temporary file renamed into place).
TResult<void> WriteCsv(const TReportContent& content, const QString& path);

}  // namespace vx::report

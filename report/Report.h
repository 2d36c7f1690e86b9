#pragma once
// The report of the command line: opens the log set, reads the period's polls once, writes
// the PDF or the CSV. Needs a QGuiApplication for a PDF (fonts), on the offscreen platform
// when there is no display.

#include <QString>

#include "logread/LogSet.h"
#include "platform/base/Diagnostic.h"
#include "report/ReportContent.h"
#include "report/ReportOptions.h"

namespace vx::report {

// The figures and the chart of the options' period, or why there are none (a file refused,
// no poll in the period). `chartColumns` is the chart's width in columns. Setting `progress`'s
// Cancel stops it soon (an error then).
TResult<TReportContent> GatherReport(
    const TReportOptions& options, int chartColumns,
    const logread::TOpenOptions& open = logread::DefaultOpenOptions(),
    logread::TProgress* progress = nullptr);

// 0 when the file was written, 2 when the options, the files or the period were refused (the
// reason told through `sink`, no file written). `version` is the program's, for the title.
// Setting `progress`'s Cancel stops the reading (status 2, nothing written).
int RunReport(const TReportOptions& options, const QString& version, const TDiagnosticSink& sink,
              const logread::TOpenOptions& open = logread::DefaultOpenOptions(),
              logread::TProgress* progress = nullptr);

}  // namespace vx::report

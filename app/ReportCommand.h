#pragma once
// `velmorixhc2 --report FILE... --out report.pdf`: the report written without a display.

#include "report/ReportOptions.h"

namespace vx {

// The exit status: 0 with the file written, 2 with the reason said and no file, 128 + the
// signal when a termination signal stopped it (no file).
int RunReportCommand(const report::TReportOptions& options, int& argc, char** argv);

}  // namespace vx

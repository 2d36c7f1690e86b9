#include "app/ReportCommand.h"

#include <QGuiApplication>

#include "platform/base/Diagnostic.h"
#include "report/Report.h"

namespace vx {

int RunReportCommand(const report::TReportOptions& options, int& argc, char** argv) {
  // The PDF writer needs the toolkit's fonts, not a screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const QGuiApplication app(argc, argv);
  return report::RunReport(options, QCoreApplication::applicationVersion(), StandardErrorSink());
}

}  // namespace vx

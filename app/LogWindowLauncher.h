#pragma once
// Opens the log window on session logs: from --view-log, and from the main window (Ctrl+L, its
// context menu) on the current --log file. A file that is no session log is refused at once,
// naming it, through the diagnostics (a message box in a window run, standard error always).

#include <QStringList>
#include <vector>

#include "platform/base/Diagnostic.h"
#include "report/Statistics.h"

namespace vx {

class TLogWindow;

// The window, shown, deleted when closed; null when a file was refused. The bands are shaded
// in it, as are those of each report asked for there.
TLogWindow* OpenLogWindow(const QStringList& files, const TDiagnosticSink& say,
                          const std::vector<report::TBand>& bands = {});

// `velmorixhc2 --view-log FILE... [--band ...]`: the log window alone; the exit status.
int RunLogViewer(const QStringList& files, const std::vector<report::TBand>& bands, int& argc,
                 char** argv);

}  // namespace vx

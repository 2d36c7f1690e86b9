#pragma once
// The main window's way to the log window on the current --log file: Ctrl+L, or the window's
// context menu. Added to the window while it lives, taken off before it goes.

#include <QAction>
#include <QString>
#include <QWidget>

#include "platform/base/Diagnostic.h"

namespace vx {

class TLogWindowAction {
 public:
  // logFile: the --log option as given (empty or "-": nothing to show, said through say).
  TLogWindowAction(QWidget& window, QString logFile, const TDiagnosticSink& say);
  ~TLogWindowAction();
  TLogWindowAction(const TLogWindowAction&) = delete;
  TLogWindowAction& operator=(const TLogWindowAction&) = delete;

 private:
  QWidget& window_;
  QAction action_;
};

}  // namespace vx

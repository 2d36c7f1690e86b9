#include "app/LogWindowAction.h"

#include "app/LogWindowLauncher.h"

namespace vx {

TLogWindowAction::TLogWindowAction(QWidget& window, QString logFile, const TDiagnosticSink& say)
    : window_(window), action_(QStringLiteral("Session log…"), &window) {
  action_.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  action_.setShortcutContext(Qt::WindowShortcut);
  // say is the program's sink, which changes to a box-less one at the end: read when used.
  QObject::connect(&action_, &QAction::triggered, [logFile = std::move(logFile), &say] {
    if (logFile.isEmpty() || logFile == QStringLiteral("-")) {
      say(TSeverity::Warning,
          QStringLiteral("no session log to show: start the program with --log FILE"));
      return;
    }
    OpenLogWindow({logFile}, say);
  });
  window_.addAction(&action_);
  window_.setContextMenuPolicy(Qt::ActionsContextMenu);
}

TLogWindowAction::~TLogWindowAction() {
  window_.removeAction(&action_);
}

}  // namespace vx

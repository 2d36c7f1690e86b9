#include "platform/gui/Application.h"

#include <QMessageBox>

namespace vx {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  TRuntimeFolder::Release();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("Unknown error"));
  }
  // Reports the event as handled, although its handler was cut short.
  return true;
}

void TApplication::HandleException(const std::exception& error) {
  // The cast also gives null when no application object exists, and the text then goes to the log.
  if (auto* app = dynamic_cast<TApplication*>(QCoreApplication::instance())) {
    app->ShowException(error);
  } else {
    qWarning("%s", error.what());
  }
}

void TApplication::ShowException(const std::exception& error) {
  ShowBox(TBoxKind::Error, QString::fromUtf8(error.what()));
}

void TApplication::ShowBox(TBoxKind kind, const QString& text) {
  // The box's own event loop goes on ticking; the same failure meets this guard meanwhile.
  if (openBoxes_.contains(text)) return;
  openBoxes_.insert(text);
  // Removes the text on every way out, even when the presenter throws; otherwise that text could
  // never be shown again.
  struct TClosed {
    QSet<QString>& Boxes;
    const QString& Text;
    ~TClosed() { Boxes.remove(Text); }
  } closed{openBoxes_, text};
  if (presenter_) {
    presenter_(text);
  } else if (kind == TBoxKind::Error) {
    QMessageBox::critical(activeWindow(), applicationDisplayName(), text);
  } else {
    QMessageBox::warning(activeWindow(), applicationDisplayName(), text);
  }
}

}  // namespace vx

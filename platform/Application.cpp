/*
 * Catches what event handlers throw in notify, before it can unwind into Qt's event loop, and
 * shows its text through the presenter if one is set, otherwise in a message box.
 */
#include "platform/Application.h"

#include <QMessageBox>

namespace vx {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
  } catch (...) {
    ShowException(std::runtime_error("Unknown error"));
  }
  // The handler's own result was lost with the exception, so the event is reported as handled.
  return true;
}

void TApplication::HandleException(const std::exception& error) {
  if (auto* app = dynamic_cast<TApplication*>(QCoreApplication::instance())) {
    app->ShowException(error);
  } else {
    qWarning("%s", error.what());
  }
}

void TApplication::ShowException(const std::exception& error) {
  const QString text = QString::fromUtf8(error.what());
  if (presenter_) {
    presenter_(text);
    return;
  }
  QMessageBox::critical(activeWindow(), applicationDisplayName(), text);
}

}  // namespace vx

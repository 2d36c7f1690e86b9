#pragma once
// The application object: an error that escapes an event handler is shown to the user in a
// message box with its text, and the program goes on.

#include <QApplication>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <stdexcept>

#include "platform/base/RuntimeFolder.h"

namespace vx {

// TRuntimeFolder comes first: the toolkit looks at its runtime folder while QApplication is made.
class TApplication : private TRuntimeFolder, public QApplication {
 public:
  using TErrorPresenter = std::function<void(const QString& text)>;

  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Tests put a recorder in place of the message box.
  void SetErrorPresenter(TErrorPresenter presenter) { presenter_ = std::move(presenter); }

  // The toolkit's standard handling of an error raised in an event handler.
  void ShowException(const std::exception& error);

  enum class TBoxKind { Error, Warning };
  // Shows text in a modal box, unless a box with the same text is still open: a failure that
  // repeats every tick never stacks a new box per tick.
  void ShowBox(TBoxKind kind, const QString& text);

  // The same for the running application, when it is a TApplication.
  static void HandleException(const std::exception& error);

 private:
  TErrorPresenter presenter_;
  QSet<QString> openBoxes_;  // texts of the boxes open now
};

// Wraps an event handler so that an error it raises is handled right where it leaves the
// handler: unwinding through the toolkit's own frames would skip their clean-up.
template <typename THandler>
auto Guarded(THandler handler) {
  return [handler = std::move(handler)](auto&&...) {
    try {
      handler();
    } catch (const std::exception& error) {
      TApplication::HandleException(error);
    } catch (...) {
      TApplication::HandleException(std::runtime_error("Unknown error"));
    }
  };
}

}  // namespace vx

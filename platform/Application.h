#pragma once
// The application object: an error that escapes an event handler is shown to the user in a
// message box with its text, and the program goes on.

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace vx {

class TApplication : public QApplication {
 public:
  using TErrorPresenter = std::function<void(const QString& text)>;

  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Tests put a recorder in place of the message box.
  void SetErrorPresenter(TErrorPresenter presenter) { presenter_ = std::move(presenter); }

  // The toolkit's standard handling of an error raised in an event handler.
  void ShowException(const std::exception& error);

 private:
  TErrorPresenter presenter_;
};

}  // namespace vx

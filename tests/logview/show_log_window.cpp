// Shows the log window on the two-day fake log, for a look and a screenshot:
//   show_log_window [seconds]   (default 10; 0 stays until closed)
#include <QTimer>

#include "FakeLogSource.h"
#include "logview/LogWindow.h"
#include "platform/gui/Application.h"

int main(int argc, char** argv) {
  vx::TApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  auto source = std::make_unique<vx::test::TFakeLogSource>();
  auto* fake = source.get();
  fake->skipped = {0, 1, 0};
  vx::TLogWindow window(std::move(source));
  window.SetReportHandler([](const vx::TViewRange&) {});
  window.move(0, 0);
  window.show();
  // Point at the spike's day, as a user reading the read-out would.
  window.Plot().setFocus();
  (void)fake;
  if (seconds > 0) QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  return app.exec();
}

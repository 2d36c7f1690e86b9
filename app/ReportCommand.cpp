#include "app/ReportCommand.h"

#include <signal.h>
#include <string.h>

#include <QGuiApplication>
#include <atomic>
#include <ctime>
#include <thread>

#include "app/ShutdownSignals.h"
#include "logread/FileIndex.h"
#include "platform/base/Diagnostic.h"
#include "platform/base/RuntimeFolder.h"
#include "report/Report.h"

namespace vx {

int RunReportCommand(const report::TReportOptions& options, int& argc, char** argv) {
  // The PDF writer needs the toolkit's fonts, not a screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TRuntimeFolder runtimeFolder;  // for the toolkit's look-up while its application is made
  const QGuiApplication app(argc, argv);
  runtimeFolder.Release();
  // main blocked the termination signals for every thread, and no event loop runs here: a
  // thread of its own takes them, so that Ctrl+C or a service stop ends the reading at once.
  logread::TProgress progress;
  std::atomic<int> stoppedBy{0};
  std::jthread watcher([&](const std::stop_token& stop) {
    const sigset_t set = ShutdownSet();
    const timespec tick{0, 100'000'000};
    while (!stop.stop_requested()) {
      const int signal = ::sigtimedwait(&set, nullptr, &tick);
      if (signal > 0) {
        stoppedBy.store(signal);
        progress.Cancel.store(true);
        return;
      }
    }
  });
  const TDiagnosticSink standardError = StandardErrorSink();
  const int status = report::RunReport(
      options, QCoreApplication::applicationVersion(),
      [&](TSeverity severity, const QString& text) {
        if (stoppedBy.load() == 0) standardError(severity, text);
      },
      logread::DefaultOpenOptions(), &progress);
  watcher.request_stop();
  watcher.join();
  const int signal = stoppedBy.load();
  // A signal that came once the file was being written let it be written whole.
  if (signal == 0 || status == 0) return status;
  standardError(
      TSeverity::Error,
      QStringLiteral("--report: stopped by %1; no file written")
          .arg(QString::fromLatin1(::sigabbrev_np(signal)).prepend(QStringLiteral("SIG"))));
  return 128 + signal;
}

}  // namespace vx

// Program entry: parse the command line, bind the serial library, open the window, run.

#include <QCoreApplication>
#include <QFont>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/CommandLine.h"
#include "app/ProgramEnd.h"
#include "app/ShutdownSignals.h"
#include "app/Velmorix232cUnit.h"
#include "export/Export.h"
#include "export/SessionLog.h"
#include "metrics/MetricsServer.h"
#include "platform/base/Diagnostic.h"
#include "platform/ftd2xx/Ftd2xx.h"
#include "platform/ftd2xx/Ftd2xxSerial.h"
#include "platform/gui/Application.h"
#include "probe/link/D2XXUnit2.h"
#include "probe/sim/SimulatedProbe.h"

namespace {

void Print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

}  // namespace

int main(int argc, char** argv) {
  // Before the application object starts any thread, so that every thread inherits the block.
  vx::BlockShutdownSignals();
  // A log file on a pipe whose reader went away must fail a write, not end the program.
  std::signal(SIGPIPE, SIG_IGN);

  // Without a window no display is needed: the platform is fixed when the application exists.
  QStringList rawArguments;
  for (int i = 0; i < argc; ++i) rawArguments << QString::fromLocal8Bit(argv[i]);
  if (vx::AsksForHeadless(rawArguments)) qputenv("QT_QPA_PLATFORM", "offscreen");

  vx::TApplication app(argc, argv);
  // A termination signal ends the program as a window close does.
  const vx::TShutdownSignals shutdownSignals;
  QCoreApplication::setApplicationName(QStringLiteral("VelmorixHC2"));
  QCoreApplication::setApplicationVersion(QStringLiteral(VX_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral("velmorixhc2"));
  // The window's face is Tahoma; Linux has none, and a narrow face keeps the clock whole.
  QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                              QStringLiteral("DejaVu Sans Condensed")});

  const auto parsed = vx::ParseCommandLine(QCoreApplication::arguments());
  if (const auto* exit = std::get_if<vx::TCommandLineExit>(&parsed)) {
    Print(exit->Status == 0 ? stdout : stderr, exit->Output);
    return exit->Status;
  }
  const auto& options = std::get<vx::TCommandLine>(parsed);
  // Nobody would see a message box: what the window shows in one goes to standard error.
  const auto toStandardError = [](const QString& text) {
    Print(stderr, QStringLiteral("velmorixhc2: %1\n").arg(text));
  };
  if (options.Headless) app.SetErrorPresenter(toStandardError);

  std::unique_ptr<vx::TSessionLog> log;
  if (!options.LogFile.isEmpty()) {
    auto opened = vx::TSessionLog::Open(
        options.LogFile,
        [&app, headless = options.Headless](vx::TSeverity severity, const QString& text) {
          vx::WriteDiagnostic(severity, text);
          if (headless || severity != vx::TSeverity::Error) return;
          // Shown after the tick that met the failure has finished; measuring goes on.
          QTimer::singleShot(
              0, &app, [&app, text] { app.ShowBox(vx::TApplication::TBoxKind::Warning, text); });
        });
    if (!opened) {
      vx::WriteDiagnostic(vx::TSeverity::Error, QStringLiteral("--log: %1").arg(opened.Error()));
      return 2;
    }
    log = std::move(opened.Value());
  }
  // Lines that wait for a full disk or a slow reader go out even while nothing is measured.
  QTimer logFlush;
  if (log) {
    QObject::connect(&logFlush, &QTimer::timeout, [&log] { log->Flush(); });
    logFlush.start(500);
  }

  // The simulated probe outlives the window, so an abandoned poll meets a closed line at worst.
  std::optional<vx::TSimulatedProbe> simulator;
  QString port = options.Port;
  if (options.Simulate) {
    simulator.emplace();
    port = QString::fromStdString(simulator->Path());
  }
  vx::BindFtd2xx(vx::MakeSerialFtd2xx(port));

  std::unique_ptr<vx::TMetricsServer> metrics;
  if (options.Metrics) {
    const vx::TMetricsInfo info{VX_VERSION,
                                port.isEmpty() ? std::string("FTDI device 0") : port.toStdString()};
    auto started = vx::TMetricsServer::Start(*options.Metrics, info);
    if (!started) {
      Print(stderr, QStringLiteral("velmorixhc2: --metrics: %1\n").arg(started.Error()));
      return 2;
    }
    metrics = std::move(started).Value();
    Print(stderr, QStringLiteral("velmorixhc2: metrics at http://%1/metrics\n")
                      .arg(QString::fromStdString(metrics->BoundAddress())));
  }

  // Standard output's reader gone: a headless run without metrics has nothing left to serve.
  if (log && options.Headless && !metrics) log->SetReaderGone([] { QCoreApplication::quit(); });

  vx::TFormEnvironment environment;
  environment.OutputFolder = options.OutputDir.isEmpty()
                                 ? vx::DefaultOutputFolder(QCoreApplication::applicationDirPath())
                                 : options.OutputDir;
  environment.Transaction = [] { return vx::D2XXTransaction(); };
  environment.Log = log.get();
  if (options.Simulate) environment.Caption = QStringLiteral("VelmorixHC2 (simulated probe)");
  if (metrics) {
    environment.PollHandedOver = [&metrics](const QString& reply, const vx::TRecData& slot) {
      // Until the window publishes on the road: the offset in force now, as just stamped.
      const int offset = vx::LocalStampOf(vx::CurrentInstant()).UtcOffsetSeconds;
      metrics->Listener().PollAnswered({reply, slot, offset, true});
    };
  }

  int status = 0;
  {
    vx::TForm2 Form2(std::move(environment));
    if (options.Headless) {
      Form2.Button5Click();  // the window's own measurement cycle, started as the button would
    } else {
      Form2.show();
    }
    status = QApplication::exec();
  }
  // Workers that ended during the shutdown wait are freed now; one still running is abandoned.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  log.reset();  // every waiting line out, or said on standard error
  return vx::EndProgram(status);
}

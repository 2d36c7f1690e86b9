#include "app/Program.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QTimer>
#include <utility>

#include "app/ProgramEnd.h"
#include "app/SampleListeners.h"
#include "app/ShutdownSignals.h"
#include "app/Velmorix232cUnit.h"
#include "export/Export.h"
#include "export/SessionLog.h"
#include "metrics/MetricsServer.h"
#include "platform/ftd2xx/Ftd2xx.h"
#include "platform/ftd2xx/Ftd2xxSerial.h"
#include "platform/gui/Application.h"
#include "probe/link/D2XXUnit2.h"
#include "probe/sim/SimulatedProbe.h"

namespace vx {
namespace {

constexpr int kLogFlushMs = 500;
constexpr int kPollInFlightCheckMs = 5;

}  // namespace

TResult<void> CheckDisplay(const TCommandLine& options) {
  if (options.Headless || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return {};
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    return {};
  }
  return TError{QStringLiteral("no display: set DISPLAY, or run with --headless")};
}

bool FinishPollInFlight(TForm2& form, std::chrono::milliseconds limit) {
  form.Timer1->stop();
  if (!form.PollInFlight()) return true;
  // The hand-over comes through the event queue: a loop of its own serves it, sleeping between
  // events, while the user's clicks wait for no one now.
  QEventLoop loop;
  QElapsedTimer waited;
  waited.start();
  QTimer check;
  check.setInterval(kPollInFlightCheckMs);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (!form.PollInFlight() || waited.elapsed() >= limit.count()) loop.quit();
  });
  check.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return !form.PollInFlight();
}

TProgram::TProgram(TCommandLine options) : options_(std::move(options)), port_(options_.Port) {}

TProgram::~TProgram() = default;

TResult<std::unique_ptr<TProgram>> TProgram::Build(const TCommandLine& options) {
  std::unique_ptr<TProgram> program(new TProgram(options));
  for (auto step : {&TProgram::OpenLog, &TProgram::StartSimulator, &TProgram::StartMetrics}) {
    if (const TResult<void> done = (program.get()->*step)(); !done) return TError{done.Error()};
  }
  return program;
}

TResult<void> TProgram::OpenLog() {
  if (options_.LogFile.isEmpty()) return {};
  QString error;
  log_ = TSessionLog::Open(options_.LogFile, &error);
  if (!log_) return TError{QStringLiteral("--log: %1").arg(error)};
  // The window's message box joins once the window exists (see Run).
  log_->SetErrorReporter([this](const QString& text) { say_(TSeverity::Warning, text); });
  return {};
}

TResult<void> TProgram::StartSimulator() {
  if (!options_.Simulate) return {};
  simulator_ = std::make_unique<TSimulatedProbe>();
  port_ = QString::fromStdString(simulator_->Path());
  return {};
}

TResult<void> TProgram::StartMetrics() {
  if (!options_.Metrics) return {};
  const TMetricsInfo info{QCoreApplication::applicationVersion().toStdString(),
                          port_.isEmpty() ? std::string("FTDI device 0") : port_.toStdString()};
  std::string error;
  metrics_ = TMetricsServer::Start(*options_.Metrics, info, &error);
  if (!metrics_) return TError{QStringLiteral("--metrics: %1").arg(QString::fromStdString(error))};
  say_(TSeverity::Info, QStringLiteral("metrics at http://%1/metrics")
                            .arg(QString::fromStdString(metrics_->BoundAddress())));
  return {};
}

int TProgram::Run(int& argc, char** argv) {
  // Without a window no display is needed; the platform is fixed when the application exists.
  if (options_.Headless) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  // A termination signal ends the program as a window close does.
  const TShutdownSignals shutdownSignals;
  QGuiApplication::setDesktopFileName(QStringLiteral("velmorixhc2"));
  // The window's face is Tahoma; Linux has none, and a narrow face keeps the clock whole.
  QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                              QStringLiteral("DejaVu Sans Condensed")});

  if (options_.Headless) {
    // Nobody would see a message box: what the window shows in one goes to standard error.
    app.SetErrorPresenter([](const QString& text) { WriteDiagnostic(TSeverity::Error, text); });
  } else {
    say_ = [&app](TSeverity severity, const QString& text) {
      WriteDiagnostic(severity, text);
      if (severity == TSeverity::Info) return;
      const auto kind = severity == TSeverity::Error ? TApplication::TBoxKind::Error
                                                     : TApplication::TBoxKind::Warning;
      // Shown after the tick that met the failure has finished; measuring goes on.
      QTimer::singleShot(0, &app, [&app, kind, text] { app.ShowBox(kind, text); });
    };
  }
  // Lines that wait for a full disk or a slow reader go out even while nothing is measured.
  QTimer logFlush;
  if (log_) {
    QObject::connect(&logFlush, &QTimer::timeout, [this] { log_->Flush(); });
    logFlush.start(kLogFlushMs);
  }

  BindFtd2xx(MakeSerialFtd2xx(port_));
  TFormEnvironment environment;
  environment.OutputFolder = options_.OutputDir.isEmpty()
                                 ? DefaultOutputFolder(QCoreApplication::applicationDirPath())
                                 : options_.OutputDir;
  environment.Transaction = [] { return D2XXTransaction(); };
  if (options_.Simulate) environment.Caption = QStringLiteral("VelmorixHC2 (simulated probe)");

  // The road of one sample and its listeners.
  TSampleRoad samples;
  std::optional<TSessionLogListener> logListener;
  std::optional<TMetricsListener> metricsListener;
  if (log_) samples.Add(logListener.emplace(*log_));
  if (metrics_) samples.Add(metricsListener.emplace(*metrics_));
  environment.Samples = &samples;

  int status = 0;
  std::weak_ptr<const void> workersTrace;
  {
    TForm2 Form2(std::move(environment));
    workersTrace = Form2.WorkersTrace();
    if (options_.Headless) {
      Form2.Button5Click();  // the window's own measurement cycle, started as the button would
    } else {
      Form2.show();
    }
    status = QApplication::exec();
    FinishPollInFlight(Form2, kPollInFlightWait);
  }
  // Workers already handed to deletion are freed now (a thread still finishing is waited for by
  // its destructor); one whose deletion was not yet requested is abandoned, and while any worker
  // object exists the end takes the _exit road (below).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  say_ = StandardErrorSink();  // no box any more
  log_.reset();                // every waiting line out, or said on standard error
  return EndProgram(status, workersTrace);
}

}  // namespace vx

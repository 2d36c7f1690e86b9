#include "app/Program.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QTimer>
#include <exception>
#include <utility>

#include "alarms/Alarms.h"
#include "app/LogWindowLauncher.h"
#include "app/ProgramEnd.h"
#include "app/ShutdownSignals.h"
#include "app/Velmorix232cUnit.h"
#include "export/Export.h"
#include "export/SessionLog.h"
#include "export/SessionLogListener.h"
#include "metrics/MetricsServer.h"
#include "platform/ftd2xx/Ftd2xx.h"
#include "platform/ftd2xx/Ftd2xxSerial.h"
#include "platform/gui/Application.h"
#include "probe/link/D2XXUnit2.h"
#include "probe/link/LinkOutcome.h"
#include "probe/sim/SimulatedProbe.h"
#include "status/ProbeWatch.h"

namespace vx {
namespace {

constexpr int kLogFlushMs = 500;
constexpr int kPollInFlightCheckMs = 5;
constexpr int kAlarmTickMs = 500;
const QString kDesktopFileName = QStringLiteral("io.github.velmorix.VelmorixHC2");

// The caption names what is wrong now (the link to the probe, the alarms that fire); the
// client area stays as it is.
class TCaption final : public IAlarmOutput {
 public:
  TCaption(QWidget& window, QString base) : window_(window), base_(std::move(base)) {}
  void Take(const TAlarmEvent& /*event*/) override { Show(); }
  void SetLinkNote(const QString& note) {
    link_ = note;
    Show();
  }
  void SetAlarms(const TAlarms* alarms) { alarms_ = alarms; }

 private:
  void Show() {
    QStringList notes;
    if (!link_.isEmpty()) notes << link_;
    if (alarms_ != nullptr) {
      for (const QString& name : alarms_->FiringNames()) notes << name + QStringLiteral(" firing");
    }
    window_.setWindowTitle(
        notes.isEmpty() ? base_ : base_ + QStringLiteral(" — ") + notes.join(QStringLiteral(", ")));
  }

  QWidget& window_;
  QString base_;
  QString link_;
  const TAlarms* alarms_ = nullptr;
};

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
  // The window's message box joins once the window exists (see Run).
  auto opened = TSessionLog::Open(
      options_.LogFile, [this](TSeverity severity, const QString& text) { say_(severity, text); });
  if (!opened) return TError{QStringLiteral("--log: %1").arg(opened.Error())};
  log_ = std::move(opened).Value();
  return {};
}

TResult<void> TProgram::StartSimulator() {
  if (!options_.Simulate) return {};
  try {
    simulator_ = std::make_unique<TSimulatedProbe>();
  } catch (const std::exception& error) {  // no pseudo-terminals here (a bare container)
    return TError{QStringLiteral("--simulate: the simulated probe cannot start: %1")
                      .arg(QString::fromLocal8Bit(error.what()))};
  }
  port_ = QString::fromStdString(simulator_->Path());
  return {};
}

TResult<void> TProgram::StartMetrics() {
  if (!options_.Metrics) return {};
  TMetricsInfo info{QCoreApplication::applicationVersion().toStdString(),
                    options_.Simulate ? std::string("simulated probe")
                    : port_.isEmpty() ? std::string("FTDI device 0")
                                      : port_.toStdString()};
  for (const QString& rule : options_.Alarms) {
    info.AlarmNames.push_back(rule.section(QLatin1Char(','), 0, 0).toStdString());
  }
  // Asked at each scrape, on the server's thread; the alarms exist by then or all is 0.
  info.AlarmFiring = [this] {
    std::vector<bool> firing;
    if (alarms_) {
      for (const TAlarmFiring& row : alarms_->Firing().Snapshot()) firing.push_back(row.Firing);
    }
    return firing;
  };
  auto started = TMetricsServer::Start(*options_.Metrics, info);
  if (!started) return TError{QStringLiteral("--metrics: %1").arg(started.Error())};
  metrics_ = std::move(started).Value();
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
  QGuiApplication::setDesktopFileName(kDesktopFileName);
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

  // --log -: once its reader has gone, a run that serves nothing else ends in order.
  if (log_ && options_.LogFile == QStringLiteral("-")) {
    const bool servesMore = metrics_ || !options_.Headless;
    log_->SetReaderGone([this, servesMore] {
      if (servesMore) {
        say_(TSeverity::Warning,
             QStringLiteral("the reader of the log on standard output has gone; measuring goes "
                            "on for what else is served"));
      } else {
        QCoreApplication::quit();
      }
    });
  }

  BindFtd2xx(MakeSerialFtd2xx(port_));
  // How each poll's transaction ended, kept for the probe watch.
  TLinkOutcomeRecord linkOutcome;
  TFormEnvironment environment;
  environment.OutputFolder = options_.OutputDir.isEmpty()
                                 ? DefaultOutputFolder(QCoreApplication::applicationDirPath())
                                 : options_.OutputDir;
  environment.Transaction = [&linkOutcome] { return RecordedTransaction(linkOutcome); };
  if (options_.Simulate) environment.Caption = QStringLiteral("VelmorixHC2 (simulated probe)");
  const QString caption = environment.Caption;

  // The alarms, with the toolkit now there for their desktop notifications.
  TAlarmOptions alarmOptions;
  alarmOptions.Rules = options_.Alarms;
  alarmOptions.HookProgram = options_.OnAlarm;
  alarmOptions.Desktop = !options_.Headless;
  if (!options_.Alarms.isEmpty()) {
    auto made = TAlarms::Create(std::move(alarmOptions));
    if (!made) {
      say_(TSeverity::Error, made.Error());
      return 2;
    }
    alarms_ = std::move(made).Value();
  }
  QTimer alarmTicks;
  if (alarms_) {
    QObject::connect(&alarmTicks, &QTimer::timeout, [this] { alarms_->Tick(); });
    alarmTicks.start(kAlarmTickMs);
  }

  // The road of one sample and its listeners.
  TSampleRoad samples;
  std::optional<TSessionLogListener> logListener;
  if (log_) samples.Add(logListener.emplace(*log_));
  if (metrics_) samples.Add(metrics_->Listener());
  std::optional<TCaption> captionNotes;
  TProbeWatch probeWatch(
      linkOutcome, options_.Simulate ? QStringLiteral("the simulated probe") : options_.Port,
      [](TSeverity severity, const QString& text) {
        // A window run shows the link's state in its caption, not in boxes
        // that would stop nobody's measuring but pile up.
        WriteDiagnostic(severity, text);
      },
      [&captionNotes](const QString& note) {
        if (captionNotes) captionNotes->SetLinkNote(note);
      });
  samples.Add(probeWatch);
  if (alarms_) samples.Add(*alarms_);  // after the probe watch: the link's news comes first
  environment.Samples = &samples;

  int status = 0;
  std::weak_ptr<const void> workersTrace;
  {
    TForm2 Form2(std::move(environment));
    workersTrace = Form2.WorkersTrace();
    captionNotes.emplace(Form2, caption);
    captionNotes->SetAlarms(alarms_.get());
    if (alarms_) alarms_->AddOutput(*captionNotes);
    // The log window on the current --log file: Ctrl+L, or the window's context menu.
    QAction openLog(QStringLiteral("Session log…"), &Form2);
    openLog.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    openLog.setShortcutContext(Qt::WindowShortcut);
    QObject::connect(&openLog, &QAction::triggered, [this] {
      if (options_.LogFile.isEmpty() || options_.LogFile == QStringLiteral("-")) {
        say_(TSeverity::Warning,
             QStringLiteral("no session log to show: start the program with --log FILE"));
        return;
      }
      OpenLogWindow({options_.LogFile}, say_);
    });
    Form2.addAction(&openLog);
    Form2.setContextMenuPolicy(Qt::ActionsContextMenu);
    if (options_.Headless) {
      Form2.Button5Click();  // the window's own measurement cycle, started as the button would
    } else {
      Form2.show();
    }
    status = QApplication::exec();
    FinishPollInFlight(Form2, kPollInFlightWait);
    // The end is no recovery: a firing alarm is left unwatched, not resolved.
    if (alarms_) alarms_->Stop();
    Form2.removeAction(&openLog);
  }
  alarms_.reset();  // a hook still running gets its grace, then is ended
  // Workers already handed to deletion are freed now (a thread still finishing is waited for by
  // its destructor); one whose deletion was not yet requested is abandoned, and while any worker
  // object exists the end takes the _exit road (below).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  say_ = StandardErrorSink();  // no box any more
  log_.reset();                // every waiting line out, or said on standard error
  return EndProgram(status, workersTrace);
}

}  // namespace vx

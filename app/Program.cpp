#include "app/Program.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <utility>

#include "alarms/Alarms.h"
#include "app/ProgramEnd.h"
#include "app/RunParts.h"
#include "app/ShutdownSignals.h"
#include "export/SessionLog.h"
#include "metrics/MetricsServer.h"
#include "mqtt/MqttClient.h"
#include "platform/ftd2xx/Ftd2xx.h"
#include "platform/ftd2xx/Ftd2xxSerial.h"
#include "probe/sim/SimulatedProbe.h"

namespace vx {
namespace {

constexpr int kLogFlushMs = 500;
constexpr int kPollInFlightCheckMs = 5;
constexpr int kAlarmTickMs = 500;

}  // namespace

TResult<void> CheckDisplay(const TCommandLine& options) {
  if (options.Headless || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return {};
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    return {};
  }
  return TError{QStringLiteral("no display: set DISPLAY, or run with --headless")};
}

bool FinishPollInFlight(TMeasurementCycle& cycle, std::chrono::milliseconds limit) {
  cycle.Timer().stop();
  if (!cycle.PollInFlight()) return true;
  // The hand-over comes through the event queue: a loop of its own serves it, sleeping between
  // events, while the user's clicks wait for no one now.
  QEventLoop loop;
  QElapsedTimer waited;
  waited.start();
  QTimer check;
  check.setInterval(kPollInFlightCheckMs);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (!cycle.PollInFlight() || waited.elapsed() >= limit.count()) loop.quit();
  });
  check.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return !cycle.PollInFlight();
}

TProgram::TProgram(TCommandLine options) : options_(std::move(options)), port_(options_.Port) {}

TProgram::~TProgram() = default;

TResult<std::unique_ptr<TProgram>> TProgram::Build(const TCommandLine& options) {
  std::unique_ptr<TProgram> program(new TProgram(options));
  for (auto step : {&TProgram::OpenLog, &TProgram::StartSimulator, &TProgram::StartMetrics,
                    &TProgram::StartMqtt}) {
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

namespace {
// The names of the rules as the alarms give them (their canonical form: "rh>060" is "rh>60").
// The command line has checked the rules already.
QStringList AlarmNames(const QStringList& rules) {
  QStringList names;
  if (const auto parsed = ParseAlarmRules(rules)) {
    for (const TAlarmRule& rule : *parsed) names << rule.Name;
  }
  return names;
}
}  // namespace

TResult<void> TProgram::StartMetrics() {
  if (!options_.Metrics) return {};
  TMetricsInfo info{QCoreApplication::applicationVersion().toStdString(),
                    options_.Simulate ? std::string("simulated probe")
                    : port_.isEmpty() ? std::string("FTDI device 0")
                                      : port_.toStdString()};
  for (const QString& name : AlarmNames(options_.Alarms)) {
    info.AlarmNames.push_back(name.toStdString());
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

TResult<void> TProgram::StartMqtt() {
  if (!options_.Mqtt) return {};
  const TMqttSettings& settings = *options_.Mqtt;
  if (settings.PasswordInTheClear()) {
    say_(TSeverity::Warning,
         QStringLiteral("--mqtt: the password goes to %1 without TLS, readable on the network "
                        "(mqtts:// encrypts it)")
             .arg(settings.Host));
  }
  mqttTopics_ = std::make_unique<TMqttTopics>(settings, QCoreApplication::applicationVersion());
  // Said from the client's network thread: standard error only, never a window's box.
  mqtt_ = std::make_unique<TMqttClient>(settings, *mqttTopics_, StandardErrorSink());
  if (const TResult<void> started =
          mqtt_->Start(mqttTopics_->Discovery(AlarmNames(options_.Alarms)));
      !started) {
    return TError{started.Error()};
  }
  return {};
}

TProgram::TRunParts::TRunParts(TProgram& program, QString device)
    : program_(program),
      channel_(device),
      probeWatch_(
          std::move(device),
          [](TSeverity severity, const QString& text) {
            // A window run shows the link's state in its caption, not in boxes
            // that would stop nobody's measuring but pile up.
            WriteDiagnostic(severity, text);
          },
          [this](const QString& note) {
            if (linkNote_) linkNote_(note);
          }) {}

TProgram::TRunParts::~TRunParts() = default;

TResult<std::unique_ptr<TProgram::TRunParts>> TProgram::TRunParts::Make(TProgram& program,
                                                                        bool desktop) {
  const TCommandLine& options = program.options_;
  // The alarms, with the application object now there for their desktop notifications.
  if (!options.Alarms.isEmpty()) {
    TAlarmOptions alarmOptions;
    alarmOptions.Rules = options.Alarms;
    alarmOptions.HookProgram = options.OnAlarm;
    alarmOptions.Desktop = desktop;
    auto made = TAlarms::Create(std::move(alarmOptions));
    if (!made) return TError{made.Error()};
    program.alarms_ = std::move(made).Value();
  }
  BindFtd2xx(MakeSerialFtd2xx(program.port_));
  std::unique_ptr<TRunParts> parts(new TRunParts(
      program, options.Simulate ? QStringLiteral("the simulated probe") : options.Port));

  // Lines that wait for a full disk or a slow reader go out even while nothing is measured.
  if (program.log_) {
    QObject::connect(&parts->logFlush_, &QTimer::timeout, [&program] { program.log_->Flush(); });
    parts->logFlush_.start(kLogFlushMs);
  }
  // --log -: once its reader has gone, a run that serves nothing else ends in order.
  if (program.log_ && options.LogFile == QStringLiteral("-")) {
    const bool servesMore = program.metrics_ || !options.Headless;
    program.log_->SetReaderGone([&program, servesMore] {
      if (servesMore) {
        program.say_(TSeverity::Warning,
                     QStringLiteral("the reader of the log on standard output has gone; "
                                    "measuring goes on for what else is served"));
      } else {
        QCoreApplication::quit();
      }
    });
  }
  if (program.alarms_) {
    QObject::connect(&parts->alarmTicks_, &QTimer::timeout,
                     [&program] { program.alarms_->Tick(); });
    parts->alarmTicks_.start(kAlarmTickMs);
  }

  // The road of one sample and its listeners.
  if (program.log_) parts->samples_.Add(parts->logListener_.emplace(*program.log_));
  if (program.metrics_) parts->samples_.Add(program.metrics_->Listener());
  parts->samples_.Add(parts->probeWatch_);
  // After the probe watch: the link's news comes first.
  if (program.alarms_) parts->samples_.Add(*program.alarms_);
  if (program.mqtt_) {
    auto& listener = parts->mqttListener_.emplace(
        *program.mqtt_, *program.mqttTopics_, options.Mqtt->Interval, AlarmNames(options.Alarms));
    parts->samples_.Add(listener);
    if (program.alarms_) program.alarms_->AddOutput(listener);
  }
  return parts;
}

TCycleEnvironment TProgram::TRunParts::CycleEnvironment() {
  TCycleEnvironment environment;
  environment.Channel = &channel_;
  environment.Samples = &samples_;
  return environment;
}

void TProgram::TRunParts::StopMeasuring(TMeasurementCycle& cycle) {
  FinishPollInFlight(cycle, kPollInFlightWait);
  // The end is no recovery: a firing alarm is left unwatched, not resolved.
  if (program_.alarms_) program_.alarms_->Stop();
}

void TProgram::TRunParts::End() {
  program_.alarms_.reset();  // a hook still running gets its grace, then is ended
  // "offline" said by the program itself: a clean disconnect suppresses the last will.
  if (program_.mqtt_) program_.mqtt_->Stop(std::chrono::milliseconds(1'000));
  // Workers already handed to deletion are freed now (a thread still finishing is waited for
  // by its destructor); one whose deletion was not yet requested is abandoned, and while any
  // worker object exists the end takes the _exit road (EndProgram).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  program_.say_ = StandardErrorSink();  // no box any more
  program_.log_.reset();                // every waiting line out, or said on standard error
}

int TProgram::RunHeadless(int& argc, char** argv) {
  const QCoreApplication app(argc, argv);
  // A termination signal ends the program as a window close does.
  const TShutdownSignals shutdownSignals;
  auto made = TRunParts::Make(*this, false);
  if (!made) {
    say_(TSeverity::Error, made.Error());
    return 2;
  }
  std::unique_ptr<TRunParts> parts = std::move(made).Value();
  TCycleEnvironment environment = parts->CycleEnvironment();
  // Nobody would see a message box: what a window shows in one goes to standard error.
  environment.OnError = [](const std::exception& error) {
    WriteDiagnostic(TSeverity::Error, QString::fromUtf8(error.what()));
  };
  int status = 0;
  std::weak_ptr<const void> workersTrace;
  {
    TMeasurementCycle cycle(std::move(environment));
    cycle.InitHistory();
    workersTrace = cycle.WorkersTrace();
    cycle.Start();
    status = QCoreApplication::exec();
    parts->StopMeasuring(cycle);
  }
  parts->End();
  parts.reset();  // before the application object
  return EndProgram(status, workersTrace);
}

}  // namespace vx

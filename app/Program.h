#pragma once
// The program as it is made from its options: the session log, the metrics, the simulated
// probe, the window or the run without one, and the road of one sample between them. What it
// tells the user outside the window takes one road, the diagnostics.

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "app/CommandLine.h"
#include "platform/base/Diagnostic.h"
#include "platform/base/Result.h"

namespace vx {

class TAlarms;
class TMeasurementCycle;
class TMetricsServer;
class TMqttClient;
class TMqttTopics;
class TSessionLog;
class TSimulatedProbe;

// How long the end waits for a poll still out, serving its hand-over.
inline constexpr std::chrono::milliseconds kPollInFlightWait{1000};

// Whether a window can be shown: a display, or a platform the user chose. Asked before the
// toolkit starts, which would abort without one.
TResult<void> CheckDisplay(const TCommandLine& options);

// The end of a measurement: the timer stops, and a poll still out is given up to `limit` to hand
// its reply over, with the event loop serving it, so that its slot is closed with the reply.
// Whether it did.
bool FinishPollInFlight(TMeasurementCycle& cycle, std::chrono::milliseconds limit);

class TProgram {
 public:
  // The steps that need no toolkit: the log opened, the metrics served, the simulated probe
  // started. The error names the option and the reason.
  static TResult<std::unique_ptr<TProgram>> Build(const TCommandLine& options);
  ~TProgram();
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  // Runs until the window closes or a termination signal comes; the exit status.
  int Run(int& argc, char** argv) {
    return options_.Headless ? RunHeadless(argc, argv) : RunWindow(argc, argv);
  }
  // Without a window: the core application only, no widget, no platform plugin, no fonts.
  int RunHeadless(int& argc, char** argv);
  // The window and its toolkit (defined with the window, in the window's library).
  int RunWindow(int& argc, char** argv);

  // What a run shares with or without a window, made once the application object exists.
  class TRunParts;

 private:
  explicit TProgram(TCommandLine options);
  TResult<void> OpenLog();
  TResult<void> StartSimulator();
  TResult<void> StartMetrics();
  TResult<void> StartMqtt();

  TCommandLine options_;
  QString port_;  // the device polled: the user's, the simulated probe's, or the first adapter
  // What the program tells the user outside the window: standard error, and in a window run
  // the window's message box too.
  TDiagnosticSink say_ = StandardErrorSink();
  // The simulated probe outlives the window, so an abandoned poll meets a closed line at worst.
  std::unique_ptr<TSimulatedProbe> simulator_;
  std::unique_ptr<TSessionLog> log_;
  std::unique_ptr<TMetricsServer> metrics_;
  // The broker's client runs from the start, on its own thread; its listener joins the road.
  std::unique_ptr<TMqttTopics> mqttTopics_;
  std::unique_ptr<TMqttClient> mqtt_;
  // Made with the toolkit (desktop notifications need its event loop), checked before it.
  std::unique_ptr<TAlarms> alarms_;
};

}  // namespace vx

#pragma once
// What a run shares with or without a window, made once the application object exists and
// ended before it: the log's flushing, the first probe on its adapter, the alarms and their
// ticks, the road of one sample with its listeners, and the end's order.

#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/Program.h"
#include "cycle/MeasurementCycle.h"
#include "cycle/ProbeChannel.h"
#include "export/SessionLogListener.h"
#include "mqtt/MqttListener.h"
#include "sample/road/SampleRoad.h"
#include "status/ProbeWatch.h"

namespace vx {

class TProgram::TRunParts {
 public:
  // desktop: the alarms' desktop notifications (a window run). The error is the alarms' own.
  static TResult<std::unique_ptr<TRunParts>> Make(TProgram& program, bool desktop);
  ~TRunParts();
  TRunParts(const TRunParts&) = delete;
  TRunParts& operator=(const TRunParts&) = delete;

  TProbeChannel& Channel() { return channel_; }
  const TSampleRoad& Samples() const { return samples_; }
  // The short text of what is wrong with the link, for a caption ("" when all is well).
  void SetLinkNoteSink(TProbeWatch::TNoteSink sink) { linkNote_ = std::move(sink); }
  // The cycle's environment on this run's probe and road.
  TCycleEnvironment CycleEnvironment();

  // The end of measuring, with the cycle still there: a poll still out is served its
  // hand-over, the alarms stop watching.
  void StopMeasuring(TMeasurementCycle& cycle);
  // The end once the cycle is gone: hooks still running ended, freed workers deleted, the log's
  // waiting lines out. EndProgram comes after, once the parts are gone.
  void End();

 private:
  TRunParts(TProgram& program, QString device);

  TProgram& program_;
  QTimer logFlush_;
  QTimer alarmTicks_;
  TProbeChannel channel_;
  TSampleRoad samples_;
  std::optional<TSessionLogListener> logListener_;
  std::optional<TMqttListener> mqttListener_;
  TProbeWatch::TNoteSink linkNote_;
  TProbeWatch probeWatch_;
};

}  // namespace vx

#pragma once
// The listeners the program puts on the road of one sample: the session log writes each closed
// slot, the metrics keep each answered poll. Small adapters over today's classes, so that
// neither the window nor the road knows them.

#include "app/samples/SampleRoad.h"
#include "export/SessionLog.h"
#include "metrics/MetricsServer.h"

namespace vx {

class TSessionLogListener : public ISampleListener {
 public:
  explicit TSessionLogListener(TSessionLog& log) : log_(log) {}
  void SlotClosed(const TSlotClosed& slot) override {
    log_.Append(slot.Slot, slot.UtcOffsetSeconds);
  }

 private:
  TSessionLog& log_;
};

class TMetricsListener : public ISampleListener {
 public:
  explicit TMetricsListener(TMetricsServer& metrics) : metrics_(metrics) {}
  // Before the first tick the decoding is stored nowhere: the poll counts without values.
  void PollAnswered(const TPollAnswered& poll) override {
    metrics_.Record(!poll.Reply.isEmpty(), poll.HasSlot ? poll.Slot : TPollAnswered{}.Slot);
  }

 private:
  TMetricsServer& metrics_;
};

}  // namespace vx

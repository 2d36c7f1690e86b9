#pragma once
// The session log as a listener on the road of one sample: each closed slot becomes a line.

#include "export/SessionLog.h"
#include "sample/road/SampleRoad.h"

namespace vx {

class TSessionLogListener : public ISampleListener {
 public:
  // The log is not owned and must outlive the listener's use.
  explicit TSessionLogListener(TSessionLog& log) : log_(log) {}

  void SlotClosed(const TSlotClosed& slot) override;

 private:
  TSessionLog& log_;
};

}  // namespace vx

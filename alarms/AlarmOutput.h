#pragma once
// Where the events of the alarm rules go: the journal line, the hook, the desktop, the metrics.

#include "alarms/AlarmEvent.h"

namespace vx {

class IAlarmOutput {
 public:
  virtual ~IAlarmOutput() = default;
  // Called on the thread that feeds the rules (the user-interface thread); must not block.
  virtual void Take(const TAlarmEvent& event) = 0;
};

}  // namespace vx

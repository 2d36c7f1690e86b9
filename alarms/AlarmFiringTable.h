#pragma once
// Whether each configured rule fires, for the metrics: kept from the events on the
// user-interface thread, read by the metrics server's thread. Every rule is present from the
// start, not firing.

#include <QString>
#include <mutex>
#include <vector>

#include "alarms/AlarmOutput.h"

namespace vx {

struct TAlarmFiring {
  QString Name;
  bool Firing = false;
};

class TAlarmFiringTable final : public IAlarmOutput {
 public:
  explicit TAlarmFiringTable(const std::vector<TAlarmRule>& rules);
  void Take(const TAlarmEvent& event) override;
  // A copy, in the order the rules were given.
  std::vector<TAlarmFiring> Snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<TAlarmFiring> rows_;
};

}  // namespace vx

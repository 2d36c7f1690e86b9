#pragma once
// One probe as a value: its history, its busy flag, its driver library and handle, the device
// it names, and how its latest poll ended. The program's first probe keeps these where the
// program's globals are (RecDataAry, RecIndex, HC2Busy, FtHandle and the library bound at
// start); a further probe owns its own, so that two never share a slot, a flag or a handle.

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "cycle/HandOverGate.h"
#include "platform/ftd2xx/Ftd2xx.h"
#include "probe/link/D2XXUnit2.h"
#include "sample/history/RecData.h"
#include "sample/road/Sample.h"

namespace vx {

class TProbeChannel {
 public:
  // The first probe, on the globals; device names it for the user (empty: the first adapter).
  explicit TProbeChannel(QString device = {});
  // A further probe with storage of its own, over library (for example MakeSerialFtd2xx(path)).
  TProbeChannel(std::shared_ptr<IFtd2xx> library, QString device);
  TProbeChannel(const TProbeChannel&) = delete;
  TProbeChannel& operator=(const TProbeChannel&) = delete;
  ~TProbeChannel();

  // Touched on the user-interface thread only.
  TRecDataArray& History() const { return *history_; }
  int& Index() const { return *index_; }
  TStampOffsetArray& Offsets() { return offsets_; }
  // Claimed by the poll worker while it has the probe.
  std::atomic_flag& Busy() const { return *busy_; }
  // Valid during a transaction only; the busy flag keeps it to one at a time.
  FT_HANDLE Handle() const { return *link_.Handle; }
  const QString& Device() const { return device_; }
  // How the latest poll that handed over ended; none before the first.
  std::optional<TLinkOutcome> LastOutcome;

  // One whole transaction on this probe, run on the worker's thread: the reply and how it
  // ended. It and the flag hold what they touch, so a worker the end gave up on outlives no
  // part of the channel it uses.
  std::function<TPollResult()> Transaction() const;
  std::shared_ptr<std::atomic_flag> SharedBusy() const;

 private:
  struct TOwnStorage;
  std::shared_ptr<TOwnStorage> own_;  // null for the first probe
  std::shared_ptr<IFtd2xx> library_;  // null: the library bound at start
  TRecDataArray* history_;
  int* index_;
  std::atomic_flag* busy_;
  TProbeLink link_;
  TStampOffsetArray offsets_{};
  QString device_;
};

}  // namespace vx

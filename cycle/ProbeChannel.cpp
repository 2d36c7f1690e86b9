/*
 * Points one set of history, index, flag and link at either the program's globals or a storage
 * block of the channel's own, so that the accessors read both alike.
 */
#include "cycle/ProbeChannel.h"

#include "cycle/ReadHC2.h"
#include "probe/link/LinkOutcome.h"

namespace vx {

struct TProbeChannel::TOwnStorage {
  TRecDataArray History{};  // zero, as the program's own at load
  int Index = 0;
  std::atomic_flag Busy;
  FT_HANDLE Handle = nullptr;
};

TProbeChannel::TProbeChannel(QString device)
    : history_(&RecDataAry),
      index_(&RecIndex),
      busy_(&HC2Busy),
      link_(DefaultLink()),
      device_(std::move(device)) {}

// own_ and library_ are declared first in the class, so they are set before the pointers taken
// from them.
TProbeChannel::TProbeChannel(std::shared_ptr<IFtd2xx> library, QString device)
    : own_(std::make_shared<TOwnStorage>()),
      library_(std::move(library)),
      history_(&own_->History),
      index_(&own_->Index),
      busy_(&own_->Busy),
      link_{library_.get(), &own_->Handle, kProbeDeviceNumber},
      device_(std::move(device)) {}

TProbeChannel::~TProbeChannel() = default;

std::function<TPollResult()> TProbeChannel::Transaction() const {
  return [link = link_, own = own_, library = library_] {
    TPollResult poll;
    const std::int32_t status = D2XXTransaction(link, poll.Reply);
    poll.Outcome = ClassifyTransaction(status, poll.Reply);
    return poll;
  };
}

std::shared_ptr<std::atomic_flag> TProbeChannel::SharedBusy() const {
  // This aliasing pointer is non-null yet owns nothing, so releasing it never deletes the flag.
  if (!own_) return {std::shared_ptr<void>(), busy_};  // the global: nothing to hold
  return {own_, busy_};
}

}  // namespace vx

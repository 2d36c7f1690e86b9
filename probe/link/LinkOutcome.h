#pragma once
// How one transaction ended, in the terms a user acts on: the probe answered, it stayed
// silent, the adapter is not there, or this user may not open it. The poll worker records it;
// whoever tells the user reads it after the poll's hand-over.

#include <QString>
#include <cstdint>
#include <mutex>

namespace vx {

enum class TLinkOutcome {
  Answered,          // a whole reply line came
  Silent,            // the adapter opened, but no whole line came
  NoAdapter,         // no adapter at all, or the named device is not there
  PermissionDenied,  // the device is there, but this user may not open it
  NotOpened,         // the device would not open for another reason (held by another program)
};

// The outcome of D2XXTransaction's status and reply.
TLinkOutcome ClassifyTransaction(std::int32_t status, const QString& reply);

// The latest outcome, written on the worker's thread, read on the user-interface thread.
class TLinkOutcomeRecord {
 public:
  void Set(TLinkOutcome outcome) {
    const std::scoped_lock lock(mutex_);
    outcome_ = outcome;
  }
  TLinkOutcome Last() const {
    const std::scoped_lock lock(mutex_);
    return outcome_;
  }

 private:
  mutable std::mutex mutex_;
  TLinkOutcome outcome_ = TLinkOutcome::Answered;
};

// One poll's transaction that records its outcome: D2XXTransaction's reply text.
QString RecordedTransaction(TLinkOutcomeRecord& record);

}  // namespace vx

#include "cycle/ReadHC2.h"

#include <stdexcept>

#include "cycle/ThreadAnnotations.h"

namespace vx {

std::atomic_flag HC2Busy;

TReadHC2::TReadHC2(std::shared_ptr<THandOverGate> gate, std::shared_ptr<std::atomic_flag> busy,
                   TPollTransaction transaction)
    : gate_(std::move(gate)), busy_(std::move(busy)), transaction_(std::move(transaction)) {}

// Deleted on the user-interface thread once the finished signal has crossed over to it.
TReadHC2::~TReadHC2() {
  VX_HAPPENS_AFTER(this);
}

void TReadHC2::Create(std::shared_ptr<THandOverGate> gate, TTransaction transaction) {
  Create(std::move(gate), std::shared_ptr<std::atomic_flag>(std::shared_ptr<void>(), &HC2Busy),
         [transaction = std::move(transaction)] { return TPollResult::OfText(transaction()); });
}

void TReadHC2::Create(std::shared_ptr<THandOverGate> gate, std::shared_ptr<std::atomic_flag> busy,
                      TPollTransaction transaction) {
  auto* worker =
      new TReadHC2(std::move(gate), std::move(busy), std::move(transaction));  // owns itself
  connect(
      worker, &QThread::finished, worker, [worker] { worker->RequestDeletion(); },
      Qt::DirectConnection);
  worker->start();
  // Running or already finished means the thread started; neither means it could not.
  if (!worker->isRunning() && !worker->isFinished()) {
    delete worker;
    throw std::runtime_error("The poll thread could not be started.");
  }
}

// The worker thread's last act. The request crosses to the user-interface thread under a lock
// that thread takes first: an ordering ThreadSanitizer can see, where the toolkit's own event
// queue (an uninstrumented lock) would hide it. Called by name, so that the queued event holds
// nothing of ours that would be read before the lock.
void TReadHC2::RequestDeletion() {
  const std::lock_guard lock(deletion_);
  QMetaObject::invokeMethod(this, "TakeDeletion", Qt::QueuedConnection);
}

void TReadHC2::TakeDeletion() {
  { const std::lock_guard taken(deletion_); }
  deleteLater();
}

void TReadHC2::run() {
  if (busy_->test_and_set(std::memory_order_acq_rel)) return;  // another worker holds the probe
  struct TRelease {
    std::atomic_flag& Busy;
    ~TRelease() { Busy.clear(std::memory_order_release); }
  } release{*busy_};
  try {
    res.clear();
    TPollResult poll = transaction_();
    res = poll.Reply;
    outcome_ = poll.Outcome;
    gate_->Deliver(TPollResult{res, outcome_});
  } catch (...) {
    // Nothing of a poll reaches the user; the next tick polls again.
  }
  VX_HAPPENS_BEFORE(this);
}

}  // namespace vx

/*
 * Blocks a worker in Deliver until the receiver has run on the owner's thread or the gate is
 * closed. Deliver parks the poll in pending_ and queues a wake-up to the owner-side object, whose
 * Serve takes the poll out, calls the receiver and signals served_.
 */
#include "cycle/HandOverGate.h"

namespace vx {

std::shared_ptr<THandOverGate> THandOverGate::Open(QObject* owner, TReceiver receiver) {
  std::shared_ptr<THandOverGate> gate(new THandOverGate(std::move(receiver)));
  // The side object holds the gate and the gate points back raw, so there is no ownership cycle.
  gate->ownerSide_ = new THandOverOwnerSide(gate, owner);  // owned by owner
  return gate;
}

std::shared_ptr<THandOverGate> THandOverGate::Open(QObject* owner, TTextReceiver receiver) {
  return Open(owner,
              [receiver = std::move(receiver)](const TPollResult& poll) { receiver(poll.Reply); });
}

THandOverGate::THandOverGate(TReceiver receiver) : receiver_(std::move(receiver)) {}

bool THandOverGate::Deliver(const TPollResult& poll) {
  std::unique_lock lock(mutex_);
  if (ownerSide_ == nullptr) return false;
  pending_ = poll;
  done_ = false;
  QMetaObject::invokeMethod(ownerSide_, "Serve", Qt::QueuedConnection);
  served_.wait(lock, [this] { return done_ || ownerSide_ == nullptr; });
  const bool ran = done_;
  pending_.reset();
  return ran;
}

void THandOverGate::Serve() {
  std::optional<TPollResult> text;
  {
    std::lock_guard lock(mutex_);
    if (ownerSide_ == nullptr || !pending_) return;
    text = std::move(pending_);
    pending_.reset();
  }
  // Runs without the mutex, so the receiver may call Close, which locks it on this same thread.
  try {
    receiver_(*text);
  } catch (...) {
    // A failure of the receiving side ends this hand-over quietly; the poll goes on.
  }
  std::lock_guard lock(mutex_);
  done_ = true;
  served_.notify_all();
}

void THandOverGate::Close() {
  std::lock_guard lock(mutex_);
  ownerSide_ = nullptr;
  served_.notify_all();
}

THandOverOwnerSide::THandOverOwnerSide(std::shared_ptr<THandOverGate> gate, QObject* owner)
    : QObject(owner), gate_(std::move(gate)) {}

THandOverOwnerSide::~THandOverOwnerSide() {
  gate_->Close();
}

void THandOverOwnerSide::Serve() {
  gate_->Serve();
}

}  // namespace vx

#include "app/HandOverGate.h"

#include <QSemaphore>

namespace vx {
namespace {

// Releases the waiting worker when the posted call is done with: after it ran, or when the
// target's destruction discards it unrun. Either way the call object is destroyed.
class TDoneSignal {
 public:
  explicit TDoneSignal(std::shared_ptr<QSemaphore> done) : done_(std::move(done)) {}
  TDoneSignal(const TDoneSignal&) = delete;
  TDoneSignal& operator=(const TDoneSignal&) = delete;
  ~TDoneSignal() { done_->release(); }

 private:
  std::shared_ptr<QSemaphore> done_;
};

}  // namespace

THandOverGate::THandOverGate(QObject* target, TReceiver receiver)
    : target_(target), receiver_(std::move(receiver)) {}

bool THandOverGate::Deliver(const QString& text) {
  auto done = std::make_shared<QSemaphore>(0);
  {
    std::lock_guard lock(mutex_);
    if (target_ == nullptr) return false;
    auto signal = std::make_shared<TDoneSignal>(done);
    QMetaObject::invokeMethod(
        target_,
        [receiver = receiver_, text, signal = std::move(signal)] {
          try {
            receiver(text);
          } catch (...) {
            // A failure of the receiving side ends this hand-over quietly; the poll goes on.
          }
        },
        Qt::QueuedConnection);
  }
  done->acquire();
  return true;
}

void THandOverGate::Close() {
  std::lock_guard lock(mutex_);
  target_ = nullptr;
}

}  // namespace vx

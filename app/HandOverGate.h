#pragma once
// The synchronous hand-over from a poll worker to the user-interface thread, safe against the
// window going away: once closed, a pending or later hand-over returns without running.

#include <QObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vx {

class THandOverOwnerSide;

class THandOverGate {
 public:
  using TReceiver = std::function<void(const QString&)>;

  // The receiver runs on owner's thread. Make it with Open(); Close() before owner goes away.
  static std::shared_ptr<THandOverGate> Open(QObject* owner, TReceiver receiver);

  // Worker side: runs the receiver with text on the owner's thread and waits until it has
  // returned, or until the gate was closed. An error raised by the receiver is not reported.
  // False when the hand-over did not run.
  bool Deliver(const QString& text);

  // Owner side, on its own thread: no hand-over runs afterwards; a waiting worker is released.
  void Close();

 private:
  friend class THandOverOwnerSide;
  explicit THandOverGate(TReceiver receiver);
  void Serve();

  // Only the hand-over's data passes through here, under the mutex; the toolkit's queue
  // carries nothing but the wake-up, so every edge between the threads is a visible one.
  std::mutex mutex_;
  std::condition_variable served_;
  THandOverOwnerSide* ownerSide_ = nullptr;  // null once closed
  std::optional<QString> pending_;
  bool done_ = false;
  TReceiver receiver_;  // touched on the owner's thread only
};

// The gate's presence on the owner's thread: receives the wake-ups, closes the gate when the
// owner destroys it.
class THandOverOwnerSide : public QObject {
  Q_OBJECT
 public:
  THandOverOwnerSide(std::shared_ptr<THandOverGate> gate, QObject* owner);
  ~THandOverOwnerSide() override;
  Q_INVOKABLE void Serve();

 private:
  std::shared_ptr<THandOverGate> gate_;
};

}  // namespace vx

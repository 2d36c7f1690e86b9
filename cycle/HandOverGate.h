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

#include "sample/road/Sample.h"

namespace vx {

// What one poll hands over: the reply text and how its transaction ended.
struct TPollResult {
  QString Reply;
  TLinkOutcome Outcome = TLinkOutcome::Answered;

  // A transaction that gives its text only: it answered when any text came.
  static TPollResult OfText(const QString& reply) {
    return {reply, reply.isEmpty() ? TLinkOutcome::Silent : TLinkOutcome::Answered};
  }
};

class THandOverOwnerSide;

class THandOverGate {
 public:
  using TReceiver = std::function<void(const TPollResult&)>;
  using TTextReceiver = std::function<void(const QString&)>;

  // The receiver runs on owner's thread. Make it with Open(); Close() before owner goes away.
  static std::shared_ptr<THandOverGate> Open(QObject* owner, TReceiver receiver);
  // The same for a receiver of the reply text only.
  static std::shared_ptr<THandOverGate> Open(QObject* owner, TTextReceiver receiver);

  // Worker side: runs the receiver with the poll on the owner's thread and waits until it has
  // returned, or until the gate was closed. An error raised by the receiver is not reported.
  // False when the hand-over did not run.
  bool Deliver(const TPollResult& poll);
  bool Deliver(const QString& text) { return Deliver(TPollResult::OfText(text)); }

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
  std::optional<TPollResult> pending_;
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

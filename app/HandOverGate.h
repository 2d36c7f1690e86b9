#pragma once
// The synchronous hand-over from a poll worker to the user-interface thread, safe against the
// window going away: once closed, a pending or later hand-over returns without running.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace vx {

class THandOverGate {
 public:
  using TReceiver = std::function<void(const QString&)>;

  // receiver runs on target's thread; target must outlive the gate or Close() first.
  THandOverGate(QObject* target, TReceiver receiver);

  // Worker side: runs the receiver with text on the target's thread and waits until it returned,
  // or until the target dropped the call. An error raised by the receiver is not reported.
  // False when the gate was closed before the call could be posted.
  bool Deliver(const QString& text);

  // Target side, on its own thread, before the target is destroyed.
  void Close();

 private:
  std::mutex mutex_;  // guards target_ only while a call is posted, never while it waits
  QObject* target_;
  TReceiver receiver_;
};

}  // namespace vx

#pragma once
// Orderly shutdown on SIGTERM, SIGINT and SIGHUP (a logout, a service stop, Ctrl+C): the event
// loop quits as after a window close, so the window's clean-up runs and the program exits 0.
//
// Use: BlockShutdownSignals() first in main, before the application object starts any thread;
// then a TShutdownSignals once the application object exists. The signals are read from a
// signalfd on the event loop, so nothing runs inside a signal handler.

#include <signal.h>

#include <QObject>

class QSocketNotifier;

namespace vx {

// Blocks the three signals in the calling thread; threads started afterwards inherit the block,
// so the signals stay pending for the signal descriptor. A signal the parent set to be ignored
// (nohup) stays ignored.
void BlockShutdownSignals();

// SIGTERM, SIGINT and SIGHUP.
sigset_t ShutdownSet();

class TShutdownSignals : public QObject {
  Q_OBJECT
 public:
  // Reads the blocked signals on the calling thread's event loop. Throws when the signal
  // descriptor cannot be made.
  explicit TShutdownSignals(QObject* parent = nullptr);
  ~TShutdownSignals() override;
  TShutdownSignals(const TShutdownSignals&) = delete;
  TShutdownSignals& operator=(const TShutdownSignals&) = delete;

  // The first signal received, 0 before any.
  int Received() const { return received_; }

 signals:
  // Emitted once, for the first signal, just before the event loop is told to quit. Later
  // signals are read and change nothing.
  void Requested(int signalNumber);

 private:
  void Read();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;  // owned as a child
  int received_ = 0;
};

}  // namespace vx

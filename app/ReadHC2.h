#pragma once
// One poll of the probe on a thread of its own; the worker owns itself and is deleted after
// its thread ends.

#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "app/HandOverGate.h"

namespace vx {

// Set while a worker has claimed the probe and not yet finished its hand-over.
extern std::atomic_flag HC2Busy;

// One whole transaction with the probe; returns the collected reply text.
using TTransaction = std::function<QString()>;

class TReadHC2 : public QThread {
  Q_OBJECT
 public:
  // Starts at once and deletes itself when its thread has ended; the caller keeps no pointer.
  // Throws when the thread cannot be started.
  static void Create(std::shared_ptr<THandOverGate> gate, TTransaction transaction);
  ~TReadHC2() override;

 protected:
  void run() override;  // Execute

 private:
  TReadHC2(std::shared_ptr<THandOverGate> gate, TTransaction transaction);
  void RequestDeletion();
  Q_INVOKABLE void TakeDeletion();

  std::mutex deletion_;  // orders the worker's last act before its deletion

  std::shared_ptr<THandOverGate> gate_;
  TTransaction transaction_;
  QString res;
};

}  // namespace vx

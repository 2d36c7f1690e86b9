#pragma once
// One poll of the probe on a thread of its own; the worker owns itself and is deleted after
// its thread ends.

#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "cycle/HandOverGate.h"

namespace vx {

// Set while a worker has claimed the probe and not yet finished its hand-over.
extern std::atomic_flag HC2Busy;

// One whole transaction with the probe; returns the collected reply text.
using TTransaction = std::function<QString()>;
// The same with how the transaction ended.
using TPollTransaction = std::function<TPollResult()>;

class TReadHC2 : public QThread {
  Q_OBJECT
 public:
  // Starts at once and deletes itself when its thread has ended; the caller keeps no pointer.
  // Throws when the thread cannot be started. This one claims HC2Busy, the first probe's flag.
  static void Create(std::shared_ptr<THandOverGate> gate, TTransaction transaction);
  // The same for the probe whose flag is busy.
  static void Create(std::shared_ptr<THandOverGate> gate, std::shared_ptr<std::atomic_flag> busy,
                     TPollTransaction transaction);
  ~TReadHC2() override;

 protected:
  void run() override;  // Execute

 private:
  TReadHC2(std::shared_ptr<THandOverGate> gate, std::shared_ptr<std::atomic_flag> busy,
           TPollTransaction transaction);
  void RequestDeletion();
  Q_INVOKABLE void TakeDeletion();

  std::mutex deletion_;  // orders the worker's last act before its deletion

  std::shared_ptr<THandOverGate> gate_;
  std::shared_ptr<std::atomic_flag> busy_;
  TPollTransaction transaction_;
  QString res;
  TLinkOutcome outcome_ = TLinkOutcome::Answered;
};

}  // namespace vx

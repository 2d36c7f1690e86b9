#pragma once
// The measurement cycle without a window: the 500 ms tick, the history slot each tick opens
// and closes, the poll worker it starts, the hand-over of the reply, its decoding into the
// current slot, and what it publishes on the road of one sample. A window shows what the cycle
// does (ICycleView); a run without one has the cycle alone.

#include <QObject>
#include <QString>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>

#include "cycle/HandOverGate.h"
#include "cycle/ProbeChannel.h"
#include "cycle/ReadHC2.h"
#include "platform/format/DateTime.h"
#include "probe/decode/ReplyDecoding.h"
#include "sample/road/SampleRoad.h"

namespace vx {

struct TCycleEnvironment {
  TClock Clock = CurrentInstant;
  // The probe measured, not owned; null: the cycle's own channel on the program's first probe.
  TProbeChannel* Channel = nullptr;
  // One poll, run on the worker's thread. Empty: the given channel's own transaction, and no
  // polling at all on the cycle's own channel.
  TPollTransaction Transaction;
  // Where each answered poll and each closed slot is published; none: nobody listens.
  const TSampleRoad* Samples = nullptr;
  // An error that leaves a tick of the timer (a poll thread that cannot start).
  std::function<void(const std::exception& error)> OnError;
};

// The window's side of the cycle, on the user-interface thread.
class ICycleView {
 public:
  virtual ~ICycleView() = default;
  // A tick has opened a new slot at the local time now.
  virtual void ShowTick(TDateTime now) = 0;
  // A poll's reply: put where a typed text goes, whose change decodes it (Decode).
  virtual void PutReply(const QString& reply) = 0;
};

class TMeasurementCycle : public QObject {
  Q_OBJECT
 public:
  explicit TMeasurementCycle(TCycleEnvironment environment, QObject* parent = nullptr);
  ~TMeasurementCycle() override;
  TMeasurementCycle(const TMeasurementCycle&) = delete;
  TMeasurementCycle& operator=(const TMeasurementCycle&) = delete;

  // None: the cycle keeps the reply text itself and decodes a reply that changes it, or the
  // same reply again (a steady room's tick keeps its values).
  void SetView(ICycleView* view) { view_ = view; }

  QTimer& Timer() { return timer_; }
  TProbeChannel& Channel() { return *channel_; }
  bool Measuring() const { return timer_.isActive(); }

  // Every slot of the history empty, its index -1.
  void InitHistory();
  // The timer on; MeasuringStarted on the road.
  void Start();
  // The timer off; the open slot closed (after the hand-over when a poll is out);
  // MeasuringStopped on the road.
  void Stop();
  // One tick: the slot left is closed, the next one opened and stamped, the view shows the
  // time, and a poll starts unless the probe is busy. Throws when the poll thread cannot start.
  void Tick();
  // Decodes a reply into the current slot (into none before the first tick).
  TDecodedReply Decode(const QString& reply);
  // The hand-over of one poll, on the user-interface thread: the reply put to the view (or
  // decoded), then the poll published, then a slot left by a stop during the poll closed.
  void HandOver(const TPollResult& poll);
  // The end: the timer off, the open slot closed unless a poll is still out, up to 100 × 10 ms
  // of waiting for the busy flag (hand-overs not served), the gate closed. Once.
  void Finish();

  // Whether a poll of this cycle has not handed its reply over yet.
  bool PollInFlight() const { return pollOutstanding_; }
  // Alive while the cycle or any of its poll workers still exists.
  std::weak_ptr<const void> WorkersTrace() const { return gate_; }
  TDateTime LocalNow() const;

 private:
  void PutReplyHere(const QString& reply);
  void CloseOpenSlot();

  TCycleEnvironment env_;
  std::unique_ptr<TProbeChannel> ownChannel_;  // when none was given
  TProbeChannel* channel_;
  TPollTransaction transaction_;
  QTimer timer_;
  std::shared_ptr<THandOverGate> gate_;
  ICycleView* view_ = nullptr;
  QString reply_;                    // the reply text, where there is no view
  int openSlot_ = -1;                // the slot opened by the last tick and not yet closed
  bool pollOutstanding_ = false;     // a worker of this cycle has not handed over yet
  bool closeAfterHandOver_ = false;  // stopped while polling: the reply still belongs to the slot
  bool finished_ = false;
};

}  // namespace vx

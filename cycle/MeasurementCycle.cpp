/*
 * Drives polling from a timer: a tick closes the slot before it, opens the next and, if the probe
 * is free, starts a worker whose reply comes back through the gate to HandOver. There the reply
 * goes to the view or is decoded here, and is then published. openSlot_, pollOutstanding_ and
 * closeAfterHandOver_ tie ticks, hand-overs and stops together without a lock, so they must stay
 * on the cycle's thread.
 */
#include "cycle/MeasurementCycle.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace vx {
namespace {

constexpr int kTickMs = 500;
constexpr int kShutdownWaits = 100;
constexpr auto kShutdownWaitStep = std::chrono::milliseconds(10);

}  // namespace

TMeasurementCycle::TMeasurementCycle(TCycleEnvironment environment, QObject* parent)
    : QObject(parent),
      env_(std::move(environment)),
      ownChannel_(env_.Channel == nullptr ? std::make_unique<TProbeChannel>() : nullptr),
      channel_(env_.Channel != nullptr ? env_.Channel : ownChannel_.get()),
      transaction_(std::move(env_.Transaction)),
      gate_(THandOverGate::Open(this, [this](const TPollResult& poll) { HandOver(poll); })) {
  if (!transaction_ && env_.Channel != nullptr) transaction_ = channel_->Transaction();
  timer_.setInterval(kTickMs);
  timer_.setTimerType(Qt::PreciseTimer);
  // An exception must not escape into Qt's event loop. When the worker cannot start, the new slot
  // is already open and the next tick closes it.
  connect(&timer_, &QTimer::timeout, this, [this] {
    try {
      Tick();
    } catch (const std::exception& error) {
      if (env_.OnError) env_.OnError(error);
    } catch (...) {
      if (env_.OnError) env_.OnError(std::runtime_error("Unknown error"));
    }
  });
}

TMeasurementCycle::~TMeasurementCycle() {
  Finish();
}

void TMeasurementCycle::InitHistory() {
  InitRecDataAry(channel_->History(), channel_->Index());
}

void TMeasurementCycle::Start() {
  timer_.start();
  if (env_.Samples != nullptr) env_.Samples->PublishMeasuringStarted();
}

void TMeasurementCycle::Stop() {
  timer_.stop();
  // With a poll out, HandOver closes the slot later, so its SlotClosed comes after
  // MeasuringStopped.
  if (pollOutstanding_) {
    closeAfterHandOver_ = true;
  } else {
    CloseOpenSlot();
  }
  if (env_.Samples != nullptr) env_.Samples->PublishMeasuringStopped();
}

void TMeasurementCycle::Tick() {
  CloseOpenSlot();
  // A stop and restart during one poll would leave this set, and the late hand-over would then
  // close the slot opened below.
  closeAfterHandOver_ = false;
  const TLocalStamp now = LocalStampOf(env_.Clock());
  AdvanceRecDataAry(channel_->History(), channel_->Offsets(), channel_->Index(), now);
  openSlot_ = channel_->Index();
  if (view_ != nullptr) view_->ShowTick(now.Local);
  if (!channel_->Busy().test(std::memory_order_acquire) && transaction_) {
    TReadHC2::Create(gate_, channel_->SharedBusy(), transaction_);
    // Set after Create, which may throw; the hand-over is queued to this thread, so it cannot run
    // before this line.
    pollOutstanding_ = true;
  }
}

TDecodedReply TMeasurementCycle::Decode(const QString& reply) {
  // Before the first tick there is no current slot: values are decoded but stored nowhere.
  const int index = channel_->Index();
  const bool hasSlot = index >= 0 && index < kRecSlots;
  TRecData* slot = hasSlot ? &channel_->History()[static_cast<size_t>(index)] : kNoSlotYet;
  const TLocalStamp now = LocalStampOf(env_.Clock());
  TDecodedReply decoded = DecodeReply(reply, slot, now.Local);
  // index may be -1 and is not checked here, so Stamped must come only with a slot.
  if (decoded.Stamped) channel_->Offsets()[static_cast<size_t>(index)] = now.UtcOffsetSeconds;
  return decoded;
}

void TMeasurementCycle::PutReplyHere(const QString& reply) {
  // As a text box would: a change is decoded, and so is a whole line that comes again.
  if (reply == reply_ && reply.isEmpty()) return;
  reply_ = reply;
  Decode(reply);
}

void TMeasurementCycle::HandOver(const TPollResult& poll) {
  if (view_ != nullptr) {
    view_->PutReply(poll.Reply);
  } else {
    PutReplyHere(poll.Reply);
  }
  pollOutstanding_ = false;
  channel_->LastOutcome = poll.Outcome;
  if (env_.Samples != nullptr) {
    TPollAnswered answered;
    answered.Reply = poll.Reply;
    answered.Outcome = poll.Outcome;
    // The slot current now, not the one the poll began in: a poll started in slot 7 that answers
    // after the tick to slot 8 is published with slot 8.
    const int index = channel_->Index();
    answered.HasSlot = index >= 0 && index < kRecSlots;
    if (answered.HasSlot) {
      answered.Slot = channel_->History()[static_cast<size_t>(index)];
      answered.UtcOffsetSeconds = channel_->Offsets()[static_cast<size_t>(index)];
    }
    env_.Samples->PublishPollAnswered(answered);
  }
  // Last, so that the answered poll is published before its slot is closed.
  if (std::exchange(closeAfterHandOver_, false)) CloseOpenSlot();
}

void TMeasurementCycle::Finish() {
  if (std::exchange(finished_, true)) return;
  timer_.stop();
  // A poll still out was given up by the end: its slot is not closed with a "no reply" the
  // probe may never have meant.
  if (pollOutstanding_) openSlot_ = -1;
  CloseOpenSlot();
  // Hand-overs are not served during this wait; a worker still busy afterwards is abandoned.
  for (int i = 0; i < kShutdownWaits && channel_->Busy().test(std::memory_order_acquire); ++i) {
    std::this_thread::sleep_for(kShutdownWaitStep);
  }
  // A worker blocked in Deliver keeps the busy flag, so the wait above then runs its full second;
  // this call releases the worker with its reply undelivered.
  gate_->Close();
}

void TMeasurementCycle::CloseOpenSlot() {
  if (openSlot_ < 0) return;
  const auto slot = static_cast<size_t>(std::exchange(openSlot_, -1));  // once, even on re-entry
  if (env_.Samples != nullptr) {
    env_.Samples->PublishSlotClosed(
        TSlotClosed{channel_->History()[slot], channel_->Offsets()[slot]});
  }
}

TDateTime TMeasurementCycle::LocalNow() const {
  return LocalStampOf(env_.Clock()).Local;
}

}  // namespace vx

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "tests/app/FormFixture.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

const QString kReply = QStringLiteral(
    "{99rdd;45.25;%RH;000;=;21.30;°C;000;=;Td;8.93;°C;000;=;001;V1.0-0;Probe type A;SN 0042;"
    "000;1;0;0;Firmware 1.0;Room 12;\r");

// Sleeps instead of pumping events, so it succeeds only if the worker can finish without this
// thread's help. A worker still waiting for its hand-over to be served would keep the flag set
// until the limit.
bool WaitForClearFlag(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (HC2Busy.test()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A transaction that counts its live copies: every worker holds one, so creating a worker is
// seen even when the worker then ends at once, and so is its deletion.
class TCountedTransaction {
 public:
  // The counter is shared rather than owned, so the test can read it after any copy is gone, and
  // atomic because copies may die on another thread.
  TCountedTransaction(std::shared_ptr<std::atomic<int>> copies, std::function<QString()> body)
      : copies_(std::move(copies)), body_(std::move(body)) {
    ++*copies_;
  }
  // Declaring this suppresses the implicit move constructor, so a move also lands here. The new
  // object adds one and the source takes one off when destroyed, which keeps the count equal to
  // the live objects.
  TCountedTransaction(const TCountedTransaction& other)
      : copies_(other.copies_), body_(other.body_) {
    ++*copies_;
  }
  TCountedTransaction& operator=(const TCountedTransaction&) = delete;
  ~TCountedTransaction() { --*copies_; }
  QString operator()() const { return body_(); }

 private:
  std::shared_ptr<std::atomic<int>> copies_;
  std::function<QString()> body_;
};

class PollWorker : public FormFixture {
 protected:
  // Runs one tick and serves its hand-over until the worker has released the flag.
  void TickAndServe() {
    const int before = polls;
    Tick();
    // The flag alone proves nothing, since it is also clear before the worker has started. The
    // poll count must rise first; only then does a clear flag mean that this tick's worker is
    // finished.
    ASSERT_TRUE(PumpUntil([&] { return polls > before && !HC2Busy.test(); }));
  }
  // The returned callable runs on the worker's thread, which is why polls is atomic. It captures
  // the fixture by pointer, so the fixture must outlive the worker.
  TTransaction Answering(const QString& reply) {
    return [this, reply] {
      ++polls;
      return reply;
    };
  }
  std::atomic<int> polls{0};
};

TEST_F(PollWorker, EachTickPollsAndTheReplyLandsInItsSlot) {
  TForm2& f = MakeForm(Answering(kReply));
  TickAndServe();
  EXPECT_EQ(f.Edit1->text(), kReply);
  EXPECT_EQ(RecDataAry[0].RH, 45.25);
  EXPECT_EQ(RecDataAry[0].Temp, 21.3);
  EXPECT_EQ(RecDataAry[0].DP, 8.93);
  EXPECT_EQ(f.Edit3->text(), QStringLiteral("Room 12"));
  EXPECT_EQ(f.Edit4->text(), QStringLiteral("Firmware 1.0"));
  EXPECT_EQ(f.Edit5->text(), QStringLiteral("SN 0042"));
  EXPECT_EQ(f.Edit6->text(), QStringLiteral("Probe type A"));
}

// The box signals no change when it is given the text it already holds, so decoding must not
// depend on that signal. Three identical replies therefore give one change but three filled slots,
// each with its own tick's stamp.
TEST_F(PollWorker, ASteadyReadingIsRecordedAtEveryTick) {
  MakeForm(Answering(kReply));
  std::vector<TDateTime> tickTimes;
  for (int i = 0; i < 3; ++i) {
    TickAndServe();
    tickTimes.push_back(now);
  }
  EXPECT_EQ(changes, 1) << "the box changes once; the same line is decoded again";
  for (size_t slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(RecDataAry[slot].RH, 45.25) << "slot " << slot;
    EXPECT_EQ(RecDataAry[slot].Stamp, tickTimes[slot]) << "stamped at its decoding";
  }
}

TEST_F(PollWorker, NoAdapterEmptiesTheBoxOnceAndThenChangesNothing) {
  TForm2& f = MakeForm(Answering(QString()));
  f.Edit1->setText(kReply);
  // Taken after setText, which itself counts as a change. Of the three empty replies, only the
  // first then finds text to remove.
  const int before = changes;
  for (int i = 0; i < 3; ++i) TickAndServe();
  EXPECT_EQ(changes, before + 1) << "only the first empty reply changes the box";
  EXPECT_TRUE(f.Edit1->text().isEmpty());
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(RecDataAry[2].RH, NoValue);
}

TEST_F(PollWorker, ATickWhileBusyStartsNoWorker) {
  const auto copies = std::make_shared<std::atomic<int>>(0);
  MakeForm(TCountedTransaction(copies, [this] {
    ++polls;
    return kReply;
  }));
  // The baseline is read rather than assumed, because how many copies the window keeps is its own
  // affair.
  const int held = *copies;  // the window's own
  HC2Busy.test_and_set();
  Tick();
  EXPECT_EQ(*copies, held) << "a worker was made while the probe was busy";
  EXPECT_EQ(RecIndex, 0) << "the tick still opened its slot";
  EXPECT_EQ(RecDataAry[0].RH, NoValue);
  // The same tick with the probe free does make one, which the count sees.
  HC2Busy.clear();
  Tick();
  // Exact without waiting: no events are served between the tick and this check, so the worker
  // cannot have been deleted yet and its copy still counts.
  EXPECT_EQ(*copies, held + 1);
  ASSERT_TRUE(PumpUntil([&] { return polls == 1 && !HC2Busy.test() && *copies == held; }));
  EXPECT_EQ(polls, 1);
}

// The first worker is held inside its transaction until the second has gone. Released earlier, it
// could clear the flag before the second looked at it, and both would rightly poll.
TEST_F(PollWorker, OfTwoWorkersStartedBackToBackExactlyOnePolls) {
  MakeForm();
  std::binary_semaphore release(0);
  std::atomic<int> calls{0};
  auto delivered = std::make_shared<std::atomic<int>>(0);
  auto gate = THandOverGate::Open(form.get(), [delivered](const QString&) { ++*delivered; });
  const TTransaction blocking = [&] {
    ++calls;
    release.acquire();
    return QString();
  };
  const auto copies = std::make_shared<std::atomic<int>>(0);
  const TCountedTransaction counted(copies, blocking);
  TReadHC2::Create(gate, counted);
  TReadHC2::Create(gate, counted);
  // One worker polls; the other found the flag set, ended and was deleted with its copy.
  ASSERT_TRUE(PumpUntil([&] { return calls == 1 && *copies == 2; }));
  release.release();
  ASSERT_TRUE(PumpUntil([&] { return !HC2Busy.test() && *delivered == 1; }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(*delivered, 1);
  gate->Close();
}

TEST_F(PollWorker, AFailingHandOverStillReleasesTheFlag) {
  MakeForm();
  auto gate = THandOverGate::Open(
      form.get(), [](const QString&) { throw std::runtime_error("handler failed"); });
  TReadHC2::Create(gate, Answering(kReply));
  ASSERT_TRUE(PumpUntil([&] { return polls == 1 && !HC2Busy.test(); }));
  // The second worker is the real check: had the exception left the flag set, this one would end
  // without polling and polls would stay at 1.
  TReadHC2::Create(gate, Answering(kReply));
  ASSERT_TRUE(PumpUntil([&] { return polls == 2 && !HC2Busy.test(); }));
  gate->Close();
}

TEST_F(PollWorker, ClosingDuringAHandOverWaitsASecondAndNeverRunsIt) {
  MakeForm(Answering(kReply));
  Tick();
  // The worker now blocks in its hand-over: this thread serves no events.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (polls == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(polls, 1);
  QElapsedTimer t;
  t.start();
  form.reset();
  // The closing waits about one second for the worker; 950 leaves room for timer rounding.
  EXPECT_GE(t.elapsed(), 950);
  EXPECT_LT(t.elapsed(), 10000) << "the wait is bounded";
  EXPECT_TRUE(WaitForClearFlag(2s)) << "the dropped hand-over releases the worker";
  EXPECT_EQ(RecDataAry[0].RH, NoValue) << "the reply never reached the history";
}

TEST_F(PollWorker, ClosingDuringATransactionAbandonsTheWorkerSafely) {
  std::binary_semaphore release(0);
  std::atomic<bool> started{false};
  // The callable refers to locals of this test, and the worker outlives the window. The wait for
  // the clear flag further down therefore also keeps those locals alive until the worker has used
  // them.
  MakeForm([&] {
    started = true;
    release.acquire();
    return kReply;
  });
  Tick();
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!started && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(started);
  QElapsedTimer t;
  t.start();
  form.reset();
  EXPECT_GE(t.elapsed(), 950);
  release.release();  // the probe answers after the window is gone
  EXPECT_TRUE(WaitForClearFlag(2s));
  // Delivers whatever the worker may have left queued for this thread, so that a late reply would
  // show up in the slot checked next.
  QCoreApplication::processEvents();
  EXPECT_EQ(RecDataAry[0].RH, NoValue);
}

}  // namespace
}  // namespace vx::test

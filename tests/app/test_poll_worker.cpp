#include <atomic>
#include <chrono>
#include <latch>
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

bool WaitForClearFlag(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (HC2Busy.test()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class PollWorker : public FormFixture {
 protected:
  // Runs one tick and serves its hand-over until the worker has released the flag.
  void TickAndServe() {
    const int before = polls;
    Tick();
    ASSERT_TRUE(PumpUntil([&] { return polls > before && !HC2Busy.test(); }));
  }
  TTransaction Answering(QString reply) {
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
  const int before = changes;
  for (int i = 0; i < 3; ++i) TickAndServe();
  EXPECT_EQ(changes, before + 1) << "only the first empty reply changes the box";
  EXPECT_TRUE(f.Edit1->text().isEmpty());
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(RecDataAry[2].RH, NoValue);
}

TEST_F(PollWorker, ATickWhileBusyStartsNoWorker) {
  MakeForm(Answering(kReply));
  HC2Busy.test_and_set();
  Tick();
  QCoreApplication::processEvents();
  std::this_thread::sleep_for(100ms);  // a wrongly started worker would have polled by now
  EXPECT_EQ(polls, 0);
  EXPECT_EQ(RecIndex, 0) << "the tick still opened its slot";
  EXPECT_EQ(RecDataAry[0].RH, NoValue);
}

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
  TReadHC2::Create(gate, blocking);
  TReadHC2::Create(gate, blocking);
  ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
  std::this_thread::sleep_for(50ms);  // the second worker has long found the flag set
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
  EXPECT_GE(t.elapsed(), 950);
  EXPECT_LT(t.elapsed(), 2500);
  EXPECT_TRUE(WaitForClearFlag(2s)) << "the dropped hand-over releases the worker";
  EXPECT_EQ(RecDataAry[0].RH, NoValue) << "the reply never reached the history";
}

TEST_F(PollWorker, ClosingDuringATransactionAbandonsTheWorkerSafely) {
  std::binary_semaphore release(0);
  std::atomic<bool> started{false};
  MakeForm([&] {
    started = true;
    release.acquire();
    return kReply;
  });
  Tick();
  while (!started) std::this_thread::sleep_for(1ms);
  QElapsedTimer t;
  t.start();
  form.reset();
  EXPECT_GE(t.elapsed(), 950);
  release.release();  // the probe answers after the window is gone
  EXPECT_TRUE(WaitForClearFlag(2s));
  QCoreApplication::processEvents();
  EXPECT_EQ(RecDataAry[0].RH, NoValue);
}

}  // namespace
}  // namespace vx::test

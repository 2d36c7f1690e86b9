// What the measurement cycle publishes on the road of one sample, with no window at all: the
// cycle keeps the reply itself and decodes it by the reply box's rule.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <semaphore>
#include <variant>
#include <vector>

#include "cycle/MeasurementCycle.h"

namespace vx {
namespace {

// 2026-12-15 10:00:00 UTC.
const QDateTime kMorning(QDate(2026, 12, 15), QTime(10, 0), Qt::UTC);

QString Reply(const char* rh, const char* temp, const char* dp) {
  return QStringLiteral(
             "{99rdd;%1;%RH;000;=;%2;°C;000;=;Td;%3;°C;000;=;001;V1.0-0;A;B;000;1;0;0;C;D;\r")
      .arg(QLatin1String(rh), QLatin1String(temp), QLatin1String(dp));
}

class TRecording final : public ISampleListener {
 public:
  void PollAnswered(const TPollAnswered& poll) override { Heard.emplace_back(poll); }
  void SlotClosed(const TSlotClosed& slot) override { Heard.emplace_back(slot); }
  std::vector<TPollAnswered> Polls() const {
    std::vector<TPollAnswered> out;
    for (const auto& event : Heard) {
      if (const auto* poll = std::get_if<TPollAnswered>(&event)) out.push_back(*poll);
    }
    return out;
  }
  std::vector<TSlotClosed> Closed() const {
    std::vector<TSlotClosed> out;
    for (const auto& event : Heard) {
      if (const auto* slot = std::get_if<TSlotClosed>(&event)) out.push_back(*slot);
    }
    return out;
  }
  std::vector<std::variant<TPollAnswered, TSlotClosed>> Heard;
};

class CycleRoad : public ::testing::Test {
 protected:
  // A cycle of its own on a further probe (storage of its own), the clock in the test's hand.
  std::unique_ptr<TMeasurementCycle> MakeCycle(TPollTransaction transaction = {}) {
    TCycleEnvironment environment;
    environment.Clock = [this] { return now; };
    environment.Channel = &channel;
    environment.Transaction = std::move(transaction);
    environment.Samples = &road;
    auto cycle = std::make_unique<TMeasurementCycle>(std::move(environment));
    cycle->InitHistory();
    return cycle;
  }
  void SetUp() override { road.Add(heard); }
  void Tick(TMeasurementCycle& cycle) {
    now = now.addMSecs(500);
    cycle.Tick();
  }

  QDateTime now = kMorning;
  TProbeChannel channel{nullptr, QStringLiteral("test")};
  TSampleRoad road;
  TRecording heard;
};

TEST_F(CycleRoad, EachHandOverIsPublishedWithItsDecodedSlotAndHowItEnded) {
  // Without a transaction the test hands the polls over itself.
  const auto cycle = MakeCycle([] { return TPollResult{}; });
  const auto handOver = [&](const QString& reply, TLinkOutcome outcome) {
    cycle->HandOver({reply, outcome});
  };
  channel.Busy().test_and_set();  // the ticks start no worker
  cycle->Start();
  Tick(*cycle);
  handOver(Reply("45.25", "-5.5", "---.-"), TLinkOutcome::Answered);
  Tick(*cycle);
  handOver(Reply("45.25", "-5.5", "---.-"), TLinkOutcome::Answered);  // the same line again
  Tick(*cycle);
  handOver(QString(), TLinkOutcome::Silent);
  Tick(*cycle);
  handOver(QString(), TLinkOutcome::NoAdapter);  // the same empty text: nothing to decode
  channel.Busy().clear();

  const std::vector<TPollAnswered> polls = heard.Polls();
  ASSERT_EQ(polls.size(), 4u);
  for (size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(polls[i].Outcome, TLinkOutcome::Answered);
    EXPECT_EQ(polls[i].RH(), 45.25) << "a steady line keeps its tick's values";
    EXPECT_EQ(polls[i].Temp(), -5.5) << "a value below zero is a value";
    EXPECT_EQ(polls[i].DP(), std::nullopt);
    EXPECT_EQ(polls[i].UnixMs(), kMorning.toMSecsSinceEpoch() + 500 * static_cast<int>(i + 1));
    EXPECT_EQ(channel.History()[i].RH, 45.25);
  }
  EXPECT_EQ(polls[2].Outcome, TLinkOutcome::Silent);
  EXPECT_EQ(polls[3].Outcome, TLinkOutcome::NoAdapter);
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(polls[i].RH(), std::nullopt);
    EXPECT_EQ(channel.History()[i].RH, NoValue) << "the history keeps its sentinel";
  }
  EXPECT_EQ(channel.LastOutcome, TLinkOutcome::NoAdapter);
  EXPECT_EQ(RecDataAry[0].RH, 0.0) << "a further probe leaves the program's history alone";
}

TEST_F(CycleRoad, AStopDuringAPollClosesTheSlotAfterItsHandOver) {
  std::binary_semaphore answer(0);
  const auto cycle = MakeCycle([&] {
    answer.acquire();
    return TPollResult{Reply("47.5", "22", "10.5"), TLinkOutcome::Answered};
  });
  cycle->Start();
  Tick(*cycle);
  ASSERT_TRUE(cycle->PollInFlight());
  cycle->Stop();
  EXPECT_TRUE(heard.Closed().empty()) << "closed before its reply came";
  answer.release();
  QElapsedTimer waited;
  waited.start();
  while (cycle->PollInFlight() && waited.elapsed() < 15'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  ASSERT_FALSE(cycle->PollInFlight());
  ASSERT_EQ(heard.Heard.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<TPollAnswered>(heard.Heard[0]));
  ASSERT_TRUE(std::holds_alternative<TSlotClosed>(heard.Heard[1]));
  EXPECT_EQ(std::get<TSlotClosed>(heard.Heard[1]).RH(), 47.5);
  cycle->Finish();
  EXPECT_EQ(heard.Closed().size(), 1u) << "each slot once";
}

TEST_F(CycleRoad, TheEndClosesTheOpenSlotUnlessItsPollWasGivenUp) {
  const auto quiet = MakeCycle([] { return TPollResult{}; });
  channel.Busy().test_and_set();
  Tick(*quiet);
  quiet->HandOver({Reply("50.5", "20", "9.5"), TLinkOutcome::Answered});
  channel.Busy().clear();
  quiet->Finish();
  ASSERT_EQ(heard.Closed().size(), 1u);
  EXPECT_EQ(heard.Closed()[0].RH(), 50.5);

  // A poll still out at the end: its slot is not closed with a "no reply" it never meant.
  // Held by the worker, which the end leaves behind.
  const auto answer = std::make_shared<std::binary_semaphore>(0);
  const auto busy = MakeCycle([answer] {
    answer->acquire();
    return TPollResult{};
  });
  Tick(*busy);
  ASSERT_TRUE(busy->PollInFlight());
  answer->release();
  busy->Finish();
  EXPECT_EQ(heard.Closed().size(), 1u);
}

}  // namespace
}  // namespace vx

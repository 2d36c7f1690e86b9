// What the measurement cycle publishes on the road of one sample, in the order it happens.

#include <variant>
#include <vector>

#include "tests/app/FormFixture.h"
#include "tests/common/ScopedTimeZone.h"

namespace vx::test {
namespace {

// Hears everything, in order.
class TRecordingListener : public ISampleListener {
 public:
  void PollAnswered(const TPollAnswered& poll) override { heard.emplace_back(poll); }
  void SlotClosed(const TSlotClosed& slot) override { heard.emplace_back(slot); }

  std::vector<TPollAnswered> Polls() const {
    std::vector<TPollAnswered> out;
    for (const auto& event : heard) {
      if (const auto* poll = std::get_if<TPollAnswered>(&event)) out.push_back(*poll);
    }
    return out;
  }
  std::vector<TSlotClosed> Closed() const {
    std::vector<TSlotClosed> out;
    for (const auto& event : heard) {
      if (const auto* slot = std::get_if<TSlotClosed>(&event)) out.push_back(*slot);
    }
    return out;
  }

  std::vector<std::variant<TPollAnswered, TSlotClosed>> heard;
};

class SampleRoad : public FormFixture {
 protected:
  void SetUp() override {
    road.Add(first);
    road.Add(second);
    TFormEnvironment env;
    env.Clock = [this] { return QDateTimeFromDateTime(now); };
    env.Settings = TFormatSettings{};
    env.OutputFolder = folder.path();
    env.Samples = &road;
    form = std::make_unique<TForm2>(std::move(env));
  }
  TSampleRoad road;
  TRecordingListener first;
  TRecordingListener second;
};

TEST_F(SampleRoad, EveryHandOverIsPublishedWithTheDecodedSlot) {
  form->Edit1->setText(Reply("40", "20", "5"));  // typed before measuring: no poll
  form->Button5Click();
  Tick();
  form->UpdateCaption(Reply("45.25", "-5.5", "---.-"));
  Tick();
  form->UpdateCaption(Reply("45.25", "-5.5", "---.-"));  // the same line again
  Tick();
  form->UpdateCaption(QString());                // no reply
  form->Edit1->setText(Reply("50", "20", "9"));  // typed while measuring: no poll either

  const std::vector<TPollAnswered> seen = first.Polls();
  ASSERT_EQ(seen.size(), 3u);
  for (size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].Reply, Reply("45.25", "-5.5", "---.-"));
    EXPECT_TRUE(seen[i].HasSlot);
    EXPECT_EQ(seen[i].Slot.RH, 45.25);
    EXPECT_EQ(seen[i].Slot.Temp, -5.5);
    EXPECT_EQ(seen[i].Slot.DP, NoValue);
    EXPECT_DOUBLE_EQ(seen[i].Slot.Stamp, kMorning + (static_cast<double>(i) + 1) * kTick);
  }
  EXPECT_TRUE(seen[2].Reply.isEmpty());
  EXPECT_EQ(seen[2].Slot.RH, NoValue);
}

TEST_F(SampleRoad, AHandOverBeforeTheFirstTickHasNoSlot) {
  form->UpdateCaption(Reply("47.5", "22", "10.5"));
  ASSERT_EQ(first.Polls().size(), 1u);
  EXPECT_FALSE(first.Polls()[0].HasSlot);
  EXPECT_EQ(first.Polls()[0].Slot.RH, NoValue) << "decoded, stored nowhere";
  EXPECT_TRUE(first.Closed().empty());
}

// Each slot is closed once with its final values: at the next tick, at a stop, at the end. (A
// stop while the poll is out is the session log's test: it needs a real poll.)
TEST_F(SampleRoad, EachSlotIsClosedOnceWithItsFinalValues) {
  form->Button5Click();
  Tick();
  form->UpdateCaption(Reply("45.25", "21.3", "8.93"));
  Tick();  // closes the first slot
  EXPECT_EQ(first.Closed().size(), 1u);
  form->UpdateCaption(Reply("47.5", "22", "10.5"));
  form->Button5Click();  // closes the second slot
  form->Button5Click();
  Tick();
  form->Button5Click();  // closes the third, without a reply
  form->Button5Click();  // started and stopped again without a tick: nothing more
  form->Button5Click();
  form->Button5Click();
  Tick();
  form->UpdateCaption(Reply("50.5", "20", "9.5"));
  form.reset();  // the end closes the open slot

  const std::vector<TSlotClosed> closed = first.Closed();
  ASSERT_EQ(closed.size(), 4u);
  const double rh[] = {45.25, 47.5, NoValue, 50.5};
  for (size_t i = 0; i < closed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(closed[i].Slot.RH, rh[i]);
    if (i > 0) {
      EXPECT_LT(closed[i - 1].Slot.Stamp, closed[i].Slot.Stamp);
    }
  }
  // The hand-over is heard before the slot it filled is closed, by every listener alike.
  ASSERT_GE(first.heard.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<TPollAnswered>(first.heard[2]));
  EXPECT_TRUE(std::holds_alternative<TSlotClosed>(first.heard[3]));
  EXPECT_EQ(std::get<TSlotClosed>(first.heard[3]).Slot.RH, 47.5);
  EXPECT_EQ(first.heard.size(), second.heard.size());
}

TEST_F(SampleRoad, TheUtcOffsetIsTheOneInForceAtTheStamp) {
  const ScopedTimeZone berlin("Europe/Berlin");
  // 2026-10-25 02:59:59.8 CEST, then 02:00:00.3 CET: the clocks went back between the two.
  const QDateTime summer(QDate(2026, 10, 25), QTime(0, 59, 59, 800), Qt::UTC);
  QDateTime instant = summer;
  form.reset();
  TFormEnvironment env;
  env.Clock = [&] { return instant; };
  env.Settings = TFormatSettings{};
  env.OutputFolder = folder.path();
  env.Samples = &road;
  form = std::make_unique<TForm2>(std::move(env));
  form->Button5Click();
  form->Timer1Timer();  // in summer time; the probe does not answer
  instant = summer.addMSecs(500);
  form->Timer1Timer();  // in winter time
  instant = summer.addMSecs(600);
  form->UpdateCaption(Reply("45.25", "21.3", "8.93"));
  form.reset();

  const std::vector<TPollAnswered> polls = first.Polls();
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].UtcOffsetSeconds, 3600);
  const std::vector<TSlotClosed> closed = first.Closed();
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0].UtcOffsetSeconds, 7200) << "the tick's stamp, in summer time";
  EXPECT_EQ(closed[1].UtcOffsetSeconds, 3600) << "stamped by the reply, in winter time";
  EXPECT_GT(closed[1].Slot.Stamp, closed[0].Slot.Stamp - 1.0 / 24.0) << "local time went back";
  EXPECT_LT(closed[1].Slot.Stamp, closed[0].Slot.Stamp);
}

}  // namespace
}  // namespace vx::test

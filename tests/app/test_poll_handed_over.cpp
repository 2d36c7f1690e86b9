#include <vector>

#include "tests/app/FormFixture.h"

namespace vx::test {
namespace {

struct THandOver {
  QString reply;
  TRecData slot;
};

// What a monitoring feed learns of each poll: the reply and the slot as its decoding left it.
class PollHandedOver : public FormFixture {
 protected:
  void SetUp() override {
    TFormEnvironment env;
    env.Clock = [this] { return QDateTimeFromDateTime(now); };
    env.Settings = TFormatSettings{};
    env.OutputFolder = folder.path();
    env.PollHandedOver = [this](const QString& reply, const TRecData& slot) {
      seen.push_back({reply, slot});
    };
    form = std::make_unique<TForm2>(std::move(env));
  }
  std::vector<THandOver> seen;
};

TEST_F(PollHandedOver, EveryHandOverIsReportedWithTheDecodedSlot) {
  form->Edit1->setText(Reply("40", "20", "5"));  // typed before measuring: no poll
  form->Button5Click();
  Tick();
  form->UpdateCaption(Reply("45.25", "-5.5", "---.-"));
  Tick();
  form->UpdateCaption(Reply("45.25", "-5.5", "---.-"));  // the same line again
  Tick();
  form->UpdateCaption(QString());                // no reply
  form->Edit1->setText(Reply("50", "20", "9"));  // typed while measuring: no poll either

  ASSERT_EQ(seen.size(), 3u);
  for (size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].reply, Reply("45.25", "-5.5", "---.-"));
    EXPECT_EQ(seen[i].slot.RH, 45.25);
    EXPECT_EQ(seen[i].slot.Temp, -5.5);
    EXPECT_EQ(seen[i].slot.DP, NoValue);
    EXPECT_DOUBLE_EQ(seen[i].slot.Stamp, kMorning + (static_cast<double>(i) + 1) * kTick);
  }
  EXPECT_TRUE(seen[2].reply.isEmpty());
  EXPECT_EQ(seen[2].slot.RH, NoValue);
}

TEST_F(PollHandedOver, AHandOverAfterTheStopIsStillReported) {
  form->Button5Click();
  Tick();
  form->Button5Click();  // stopped while the poll is out
  form->UpdateCaption(Reply("47.5", "22", "10.5"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].slot.RH, 47.5);
}

}  // namespace
}  // namespace vx::test

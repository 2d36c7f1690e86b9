#include <gtest/gtest.h>

#include "sample/history/RecData.h"

namespace vx {
namespace {

bool IsEmpty(const TRecData& r) {
  return r.Temp == NoValue && r.RH == NoValue && r.DP == NoValue && r.Stamp == 0.0;
}

// Tick n (from 1) carries stamp n and, once decoded, RH n: each slot tells which tick it was.
struct History : ::testing::Test {
  TRecDataArray ary{};
  int index = 0;
  void SetUp() override { InitRecDataAry(ary, index); }
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) {
      const double tick = ++ticks;
      AdvanceRecDataAry(ary, index, tick);
      ary[static_cast<size_t>(index)].RH = tick;
    }
  }
  int ticks = 0;
};

TEST(HistoryLoadState, EveryFieldZeroAndIndexZero) {
  for (const TRecData& r : RecDataAry) {
    EXPECT_EQ(r.Temp, 0.0);
    EXPECT_EQ(r.RH, 0.0);
    EXPECT_EQ(r.DP, 0.0);
    EXPECT_EQ(r.Stamp, 0.0);
  }
  EXPECT_EQ(RecIndex, 0);
}

TEST_F(History, InitEmptiesEverySlot) {
  EXPECT_EQ(index, -1);
  for (const TRecData& r : ary) EXPECT_TRUE(IsEmpty(r));
}

TEST_F(History, FirstTickOpensSlotZero) {
  AdvanceRecDataAry(ary, index, 46000.5);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(ary[0].Stamp, 46000.5);
  EXPECT_EQ(ary[0].RH, NoValue);
  EXPECT_EQ(ary[0].Temp, NoValue);
  EXPECT_EQ(ary[0].DP, NoValue);
  EXPECT_TRUE(IsEmpty(ary[1]));
}

struct ShiftCase {
  int ticks;
  int expectedIndex;
  int slotZeroTick;  // which tick slot 0 holds
};

class HistoryShift : public History, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(HistoryShift, KeepsTheNewestTicksInOrder) {
  const ShiftCase c = GetParam();
  Ticks(c.ticks);
  EXPECT_EQ(index, c.expectedIndex);
  EXPECT_EQ(ary[0].Stamp, c.slotZeroTick);
  for (int i = 0; i <= index; ++i) EXPECT_EQ(ary[static_cast<size_t>(i)].Stamp, c.slotZeroTick + i);
  for (int i = index + 1; i < kRecSlots; ++i) EXPECT_TRUE(IsEmpty(ary[static_cast<size_t>(i)]));
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryShift,
                         ::testing::Values(ShiftCase{719, 718, 1},    // fills up, no shift
                                           ShiftCase{720, 599, 121},  // first shift
                                           ShiftCase{839, 718, 121},  // full cycle
                                           ShiftCase{840, 599, 241},  // second shift
                                           ShiftCase{2000, 599 + (2000 - 720) % 120,
                                                     2000 - (599 + (2000 - 720) % 120)}));

TEST_F(HistoryShift, FirstShiftMovesSlot120ToZeroAndSlot718To598) {
  Ticks(719);
  const TRecData from120 = ary[120];
  const TRecData from718 = ary[718];
  Ticks(1);
  EXPECT_EQ(ary[0].Stamp, from120.Stamp);
  EXPECT_EQ(ary[598].Stamp, from718.Stamp);
  EXPECT_EQ(ary[599].Stamp, 720.0);
  EXPECT_EQ(index, 599);
}

TEST_F(History, InvariantsHoldAfterManyTicks) {
  for (int round = 0; round < 3000; ++round) {
    Ticks(1);
    ASSERT_GE(index, 0);
    ASSERT_LE(index, 718);
    ASSERT_TRUE(IsEmpty(ary[719]));
    ASSERT_EQ(ary[static_cast<size_t>(index)].Stamp, ticks);
    for (int i = 1; i <= index; ++i) {
      ASSERT_LT(ary[static_cast<size_t>(i - 1)].Stamp, ary[static_cast<size_t>(i)].Stamp);
    }
    ASSERT_TRUE(IsEmpty(ary[static_cast<size_t>(std::min(index + 1, 719))]));
  }
}

// The offsets move with their slots through every shift: each slot's offset is the one its
// tick was stamped with, and the slots a shift emptied have none.
TEST_F(History, OffsetsStayBesideTheirSlotsAcrossShifts) {
  TStampOffsetArray offsets{};
  for (int tick = 1; tick <= 850; ++tick) {  // shifts at the 720th and the 840th tick
    AdvanceRecDataAry(ary, offsets, index, TLocalStamp{static_cast<double>(tick), tick * 60});
  }
  ASSERT_EQ(index, 609);
  for (size_t slot = 0; slot < ary.size(); ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(offsets[slot], static_cast<int>(ary[slot].Stamp) * 60);
  }
  EXPECT_EQ(ary[0].Stamp, 241.0);
}

}  // namespace
}  // namespace vx

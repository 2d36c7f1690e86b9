/*
 * Runs whole reply lines through DecodeReply and checks its three results: the numbers stored in
 * the slot, the texts to show, and the descriptive fields. Reply and ProbeLine compose the lines,
 * and each table case starts from a slot that is already filled, so that a value left alone can be
 * told from one overwritten. The last test passes no slot and checks that the global history stays
 * as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "probe/decode/ReplyDecoding.h"

namespace vx {
namespace {

constexpr TDateTime kTickTime = 46000.25;
// About half a second after kTickTime. The two must differ, since the stamp is what shows whether
// a reply was stored in full.
constexpr TDateTime kNow = 46000.2500058;
constexpr int kBeforeFirstTick = -1;  // RecIndex of a history that no tick has moved on yet

// A slot that an earlier reply of the same tick already filled, so that "untouched" is
// distinguishable from "overwritten with NoValue".
constexpr TRecData kSlotBefore{21.0, 40.0, 7.0, kTickTime};

// Fields 0 to count-1, each its own number unless given; joined with ";".
QString Reply(int count, const std::map<int, QString>& fields = {}, const QString& tail = {}) {
  QStringList parts;
  // Using the index as the value makes a shift visible: if an earlier field splits in two, field 5
  // reads 4 and field 10 reads 9.
  for (int i = 0; i < count; ++i) {
    const auto it = fields.find(i);
    parts.append(it != fields.end() ? it->second : QString::number(i));
  }
  // The tail is not a field of its own: a CR passed here ends up at the end of the last one.
  return parts.join(u';') + tail;
}

// A probe line as it comes over the wire: spaces in the descriptive texts, an "_" of the
// probe's own in one of them, the terminating CR.
QString ProbeLine(const QString& humidity, const QString& temperature) {
  // 24 fields, numbered 0 to 23, is the shortest reply whose descriptive texts are read; the case
  // with 23 fields expects none.
  return Reply(24,
               {{0, QStringLiteral("{F00rdd 001")},
                {1, humidity},
                {2, QStringLiteral("%rh")},
                {5, temperature},
                {6, QStringLiteral("\u00b0C")},
                {10, QStringLiteral("10.54")},
                {16, QStringLiteral("Probe serial 61")},
                {17, QStringLiteral("HC2 S")},
                {22, QStringLiteral("room_B  east")},
                {23, QStringLiteral("V1.7-3 ")}},
               QStringLiteral("\r"));
}

// Mind the two orders: the slot lists temperature before humidity, as TRecData does, while the
// shown texts begin with humidity.
struct DecodeCase {
  const char* name;
  QString reply;
  TRecData slot;  // the slot afterwards
  const char* rh;
  const char* temp;
  const char* dp;
  std::vector<const char*> info;  // fields 23, 22, 17, 16; empty when none are read
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

// Stored and shown values differ on purpose. 45.25 is stored as it is and shown as 45.3, with the
// half rounded up; -12.3 is stored but shown as dashes. The cases beyond double also pin the order
// of storing: with a temperature of 1e400 the humidity is already in the slot, while temperature,
// dew point and stamp keep their old values. With a humidity of -1e400 nothing changes.
std::vector<DecodeCase> Cases() {
  // The shortest reply that yields values, as the dew point is in field 10. With ten fields the
  // slot stays untouched and dashes are shown.
  const QString eleven = Reply(11);
  const TRecData elevenStored{5.0, 1.0, 10.0, kNow};
  // Against ProbeLine, the underscore in field 22 has become a space, the double space and the
  // trailing space are kept, and the CR is gone.
  const std::vector<const char*> probeInfo{"V1.7-3 ", "room B  east", "HC2 S", "Probe serial 61"};
  return {
      {"ElevenFields", eleven, elevenStored, "1.0", "5.0", "10.0", {}},
      {"TenFields", Reply(10), kSlotBefore, "--.-", "--.-", "--.-", {}},
      {"EmptyReply", QString(), kSlotBefore, "--.-", "--.-", "--.-", {}},
      {"TwentyThreeFields", Reply(23), elevenStored, "1.0", "5.0", "10.0", {}},
      {"ProbeLine",
       ProbeLine(QStringLiteral("45.25"), QStringLiteral("23.17")),
       {23.17, 45.25, 10.54, kNow},
       "45.3",
       "23.2",
       "10.5",
       probeInfo},
      {"SpaceBeforeValue",
       Reply(11, {{1, QStringLiteral(" 23.45")}}),
       TRecData{5.0, NoValue, 10.0, kNow},
       "--.-",
       "5.0",
       "10.0",
       {}},
      {"NegativeTemperature",
       Reply(11, {{5, QStringLiteral("-12.3")}}),
       TRecData{-12.3, 1.0, 10.0, kNow},
       "1.0",
       "--.-",
       "10.0",
       {}},
      {"MinusZeroHumidity",
       Reply(11, {{1, QStringLiteral("-0.0")}}),
       TRecData{5.0, 0.0, 10.0, kNow},
       "0.0",
       "5.0",
       "10.0",
       {}},
      {"ZeroHumidity",
       Reply(11, {{1, QStringLiteral("0")}}),
       TRecData{5.0, 0.0, 10.0, kNow},
       "0.0",
       "5.0",
       "10.0",
       {}},
      {"TemperatureBeyondDouble",
       ProbeLine(QStringLiteral("45.25"), QStringLiteral("1e400")),
       {kSlotBefore.Temp, 45.25, kSlotBefore.DP, kTickTime},
       "45.3",
       "--.-",
       "--.-",
       probeInfo},
      {"HumidityBeyondDouble",
       Reply(11, {{1, QStringLiteral("-1e400")}}),
       kSlotBefore,
       "--.-",
       "--.-",
       "--.-",
       {}},
      {"NotNumbers",
       Reply(11,
             {{1, QStringLiteral("NaN")}, {5, QStringLiteral("INF")}, {10, QStringLiteral("")}}),
       TRecData{NoValue, NoValue, NoValue, kNow},
       "--.-",
       "--.-",
       "--.-",
       {}},
      {"CrAtTheEnd", eleven + u'\r', elevenStored, "1.0", "5.0", "10.0", {}},
      {"FinalSeparatorMakesEleventhField",
       Reply(10) + u';',
       TRecData{5.0, 1.0, NoValue, kNow},
       "1.0",
       "5.0",
       "--.-",
       {}},
      {"FinalSeparatorThenCrDoesNot",
       Reply(10) + QStringLiteral(";\r"),
       kSlotBefore,
       "--.-",
       "--.-",
       "--.-",
       {}},
      {"TabSplitsAField",
       Reply(11, {{4, QStringLiteral("4\t4")}}),
       TRecData{4.0, 1.0, 9.0, kNow},
       "1.0",
       "4.0",
       "9.0",
       {}},
      {"QuotedSeparatorStaysInItsField",
       QStringLiteral("\"a;b\";") + Reply(11).mid(2),
       elevenStored,
       "1.0",
       "5.0",
       "10.0",
       {}},
      {"QuotedNumberAndDoubledQuote",
       Reply(11, {{1, QStringLiteral("\"1.5\"")}, {5, QStringLiteral("\"5\"\"\"")}}),
       TRecData{NoValue, 1.5, 10.0, kNow},
       "1.5",
       "--.-",
       "10.0",
       {}},
      {"TextAfterClosingQuoteShifts",
       Reply(11, {{1, QStringLiteral("\"1\"2")}}),
       TRecData{4.0, 1.0, 9.0, kNow},
       "1.0",
       "4.0",
       "9.0",
       {}},
      {"UnclosedQuoteSwallowsTheRest",
       Reply(11, {{1, QStringLiteral("\"1")}}),
       kSlotBefore,
       "--.-",
       "--.-",
       "--.-",
       {}},
      {"UnclosedQuoteInLastValueField",
       Reply(12, {{10, QStringLiteral("\"10")}}),
       TRecData{5.0, 1.0, NoValue, kNow},
       "1.0",
       "5.0",
       "--.-",
       {}},
      // The probe writes a point in every country: a comma makes no number.
      {"DecimalCommas",
       Reply(11, {{1, QStringLiteral("45,25")},
                  {5, QStringLiteral("-1,5")},
                  {10, QStringLiteral("10.5")}}),
       TRecData{NoValue, NoValue, 10.5, kNow},
       "--.-",
       "--.-",
       "10.5",
       {}},
  };
}

class DecodeReplyTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeReplyTable, StoresShowsAndReadsTheDescriptiveTexts) {
  const DecodeCase& c = GetParam();
  // A fresh copy for each case, because DecodeReply writes through the pointer.
  TRecData slot = kSlotBefore;
  const TDecodedReply out = DecodeReply(c.reply, &slot, kNow);

  EXPECT_EQ(slot.RH, c.slot.RH);
  EXPECT_EQ(slot.Temp, c.slot.Temp);
  EXPECT_EQ(slot.DP, c.slot.DP);
  EXPECT_EQ(slot.Stamp, c.slot.Stamp);
  // Follows from the expected stamp, so no case has to state it. A reply that stored only its
  // humidity before the overflow counts as not stamped.
  EXPECT_EQ(out.Stamped, c.slot.Stamp == kNow);
  EXPECT_EQ(out.RHText, QString::fromUtf8(c.rh));
  EXPECT_EQ(out.TempText, QString::fromUtf8(c.temp));
  EXPECT_EQ(out.DPText, QString::fromUtf8(c.dp));
  // Fatal, because the lines below index info, which is empty in the cases without descriptive
  // texts.
  ASSERT_EQ(out.HasInfo, !c.info.empty());
  if (out.HasInfo) {
    EXPECT_EQ(out.InfoField23, QString::fromUtf8(c.info[0]));
    EXPECT_EQ(out.InfoField22, QString::fromUtf8(c.info[1]));
    EXPECT_EQ(out.InfoField17, QString::fromUtf8(c.info[2]));
    EXPECT_EQ(out.InfoField16, QString::fromUtf8(c.info[3]));
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, DecodeReplyTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) {
                           return info.param.name;
                         });

TEST(DecodeReplyWithoutSlot, ShowsTheValuesAndStoresThemNowhere) {
  // Puts the global history into its starting state, so the result does not depend on tests that
  // ran earlier in this process. The copy must be taken after this call.
  InitRecDataAry();
  const TRecDataArray before = RecDataAry;
  const TDecodedReply out =
      DecodeReply(ProbeLine(QStringLiteral("45.25"), QStringLiteral("23.17")), kNoSlotYet, kNow);
  EXPECT_EQ(out.RHText, QStringLiteral("45.3"));
  EXPECT_EQ(out.TempText, QStringLiteral("23.2"));
  EXPECT_EQ(out.DPText, QStringLiteral("10.5"));
  EXPECT_EQ(out.InfoField16, QStringLiteral("Probe serial 61"));
  // Bit for bit: the slots must be untouched, not only equal in value.
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
  EXPECT_EQ(std::memcmp(before.data(), RecDataAry.data(), sizeof before), 0);
  // Decoding must not move the history on either: the index still stands before the first slot.
  EXPECT_EQ(RecIndex, kBeforeFirstTick);
}

}  // namespace
}  // namespace vx

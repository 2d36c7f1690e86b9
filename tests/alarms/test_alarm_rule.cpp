/*
 * Checks how the text of an alarm rule becomes a TAlarmRule, and which texts are refused with what
 * message. Two tables drive ParseAlarmRule, one of accepted rules with their fields and one of
 * refusals with a part of the error. Further tests cover very long numbers, the C locale, and
 * ParseAlarmRules, which reads a list, keeps its order and refuses two rules of one name. Names
 * matter because they are canonical: different spellings of one limit must give the same name.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "alarms/AlarmRule.h"

namespace vx {
namespace {

// The rows also fix the defaults: without for= the delay is one minute, without clear= a limit
// rule clears at its limit, and without repeat= RepeatMs is 0.
TEST(AlarmRule, ReadsLimitsSilencesAndOptions) {
  struct Case {
    const char* text;
    const char* name;
    TAlarmQuantity quantity;
    bool above;
    // A silence has its limit in seconds and the same duration in forMs: "silent>10m" gives 600
    // and 600'000.
    double limit, clear;
    std::int64_t forMs, repeatMs;
  };
  // A duration in a name takes the largest unit that divides it evenly: 120s becomes 2m and 60m
  // becomes 1h, but 90s stays. Small limits are written out as 0.0000001, since the parser refuses
  // exponents.
  const Case cases[] = {
      {"rh>60", "rh>60", TAlarmQuantity::Humidity, true, 60, 60, 60'000, 0},
      {"t<2.5,for=0", "t<2.5", TAlarmQuantity::Temperature, false, 2.5, 2.5, 0, 0},
      {"t<-18.25,clear=-17", "t<-18.25", TAlarmQuantity::Temperature, false, -18.25, -17, 60'000,
       0},
      {"dp>12,for=30s,clear=11.5,repeat=2h", "dp>12", TAlarmQuantity::DewPoint, true, 12, 11.5,
       30'000, 7'200'000},
      {"rh>60,repeat=10m,for=0s", "rh>60", TAlarmQuantity::Humidity, true, 60, 60, 0, 600'000},
      {"rh>60,clear=60", "rh>60", TAlarmQuantity::Humidity, true, 60, 60, 60'000, 0},
      {"silent>5s", "silent>5s", TAlarmQuantity::Silence, true, 5, 0, 5'000, 0},
      {"silent>10m,repeat=1h", "silent>10m", TAlarmQuantity::Silence, true, 600, 0, 600'000,
       3'600'000},
      // The name is the rule written canonically; the ends of the ranges are limits still.
      {"rh>060", "rh>60", TAlarmQuantity::Humidity, true, 60, 60, 60'000, 0},
      {"rh>60.50", "rh>60.5", TAlarmQuantity::Humidity, true, 60.5, 60.5, 60'000, 0},
      {"rh<-0", "rh<0", TAlarmQuantity::Humidity, false, 0, 0, 60'000, 0},
      {"rh>105", "rh>105", TAlarmQuantity::Humidity, true, 105, 105, 60'000, 0},
      {"t<-100", "t<-100", TAlarmQuantity::Temperature, false, -100, -100, 60'000, 0},
      {"dp>200.0", "dp>200", TAlarmQuantity::DewPoint, true, 200, 200, 60'000, 0},
      {"t>0.0000001", "t>0.0000001", TAlarmQuantity::Temperature, true, 1e-7, 1e-7, 60'000, 0},
      {"silent>120s", "silent>2m", TAlarmQuantity::Silence, true, 120, 0, 120'000, 0},
      {"silent>90s", "silent>90s", TAlarmQuantity::Silence, true, 90, 0, 90'000, 0},
      {"silent>60m", "silent>1h", TAlarmQuantity::Silence, true, 3600, 0, 3'600'000, 0},
      {"emc<5", "emc<5", TAlarmQuantity::WoodEmc, false, 5, 5, 60'000, 0},
      {"emc>12.50,for=1h", "emc>12.5", TAlarmQuantity::WoodEmc, true, 12.5, 12.5, 3'600'000, 0},
      {"ah>15,clear=14", "ah>15", TAlarmQuantity::AbsoluteHumidity, true, 15, 14, 60'000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TResult<TAlarmRule> rule = ParseAlarmRule(QString::fromUtf8(c.text));
    ASSERT_TRUE(rule.Ok()) << rule.Error().toStdString();
    EXPECT_EQ(rule->Name, QString::fromUtf8(c.name));
    EXPECT_EQ(rule->Quantity, c.quantity);
    EXPECT_EQ(rule->Above, c.above);
    // Compared exactly, so the text must be read to the nearest double. Since -0 equals 0 here,
    // only the name check shows that "rh<-0" loses its sign.
    EXPECT_EQ(rule->Limit, c.limit);
    // The 0 in the clear column of the silence rows is a filler, as a silence takes no clear=.
    if (c.quantity != TAlarmQuantity::Silence) {
      EXPECT_EQ(rule->Clear, c.clear);
    }
    EXPECT_EQ(rule->ForMs, c.forMs);
    EXPECT_EQ(rule->RepeatMs, c.repeatMs);
  }
}

// Every refusal must quote the rule as it was typed, options included, so that a user who gives
// several rules can find the bad one.
TEST(AlarmRule, RefusesWhatCannotBeReadNamingTheRule) {
  struct Case {
    const char* text;
    const char* why;  // a part of the message
  };
  // A clear value must lie on the quiet side of the limit or on it: for rh>60, 65 is refused while
  // 60 is accepted in the table above. It must also be within the range of the quantity, so
  // clear=-1 fails although its side is right. A bare 0 is a duration for for=, but 10 without a
  // unit is not, and repeat=0 is refused.
  const Case cases[] = {
      {"rh>>60", "not a number"},
      {"wind>3", "unknown quantity \"wind\""},
      {"rh>60,clear=65", "wrong side"},
      {"t<2,clear=1", "wrong side"},
      {"silent>soon", "not a duration"},
      {"silent>0s", "not a duration"},
      {"silent<5s", "silent>DURATION"},
      {"silent>5s,for=1m", "no for="},
      {"silent>5s,clear=1", "no clear="},
      {"rh60", "QUANTITY>LIMIT"},
      {"rh>60,60", "unknown option"},
      {"rh>60,", "unknown option"},
      {"rh>60,for=1d", "not a duration"},
      {"rh>60,for=10", "not a duration"},
      {"rh>60,for=-5s", "not a duration"},
      {"rh>60,repeat=0", "longer than 0"},
      {"rh>60,for=1m,for=2m", "given twice"},
      {"rh>60,5", "unknown option"},
      {"rh>6o", "not a number"},
      {"rh>nan", "not a number"},
      {"rh>60%", "not a number"},
      {"rh>", "not a number"},
      {"rh>1e3", "not a number"},
      {"rh>60,clear=abc", "not a number"},
      // Limits beyond what a probe can read.
      {"t<-1538.5", "outside what a probe reads (-100 to 200 °C)"},
      {"t>200.01", "outside"},
      {"dp<-100.5", "outside"},
      {"rh>1000", "outside what a probe reads (0 to 105 %RH)"},
      {"emc>31", "outside what wood can hold (0 to 30 % EMC)"},
      {"ah<-1", "outside what air can hold (0 to 200 g/m³)"},
      {"rh<-0.5", "outside"},
      {"rh>105.001", "outside"},
      {"rh>60,clear=-1", "outside"},
      {"t>20,clear=-300", "outside"},
      // Durations are digits and a unit, no sign.
      {"rh>60,for=-0s", "not a duration"},
      {"rh>60,for=+5s", "not a duration"},
      {"rh>60,repeat=-0m", "not a duration"},
      {"silent>-0s", "not a duration"},
      {"rh>60,for=s", "not a duration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TResult<TAlarmRule> rule = ParseAlarmRule(QString::fromUtf8(c.text));
    // Stops the test here, because Error() is read next.
    ASSERT_FALSE(rule.Ok());
    EXPECT_TRUE(rule.Error().contains(QStringLiteral("\"%1\"").arg(QString::fromUtf8(c.text))))
        << rule.Error().toStdString();
    EXPECT_TRUE(rule.Error().contains(QString::fromUtf8(c.why))) << rule.Error().toStdString();
  }
}

// Both numbers have 309 digits, so their length cannot decide: the first is refused for its range,
// not as unreadable, and the second is 60 behind 307 zeros.
TEST(AlarmRule, ALimitOfManyDigitsIsReadByItsValue) {
  const std::string huge = "rh>1" + std::string(308, '0');  // 1e308, a finite double
  const TResult<TAlarmRule> refused = ParseAlarmRule(QString::fromStdString(huge));
  ASSERT_FALSE(refused.Ok());
  EXPECT_TRUE(refused.Error().contains(QStringLiteral("outside"))) << refused.Error().toStdString();
  const TResult<TAlarmRule> padded =
      ParseAlarmRule(QString::fromStdString("rh>" + std::string(307, '0') + "60"));
  ASSERT_TRUE(padded.Ok()) << padded.Error().toStdString();
  EXPECT_EQ(padded->Name, QStringLiteral("rh>60"));
}

TEST(AlarmRule, ReadsTheLimitInPointNotationUnderAnyLocale) {
  // The application object follows the user's locale; a comma locale must not change the limit.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied into a string because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const TResult<TAlarmRule> point = ParseAlarmRule(u"rh>60.5");
  const TResult<TAlarmRule> comma = ParseAlarmRule(u"rh>60,5");
  // Restored before the assertions: a failing ASSERT leaves the function at once and would leave
  // the changed locale to the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(point.Ok());
  EXPECT_EQ(point->Limit, 60.5);
  // The comma separates options under every locale, so "rh>60,5" is the limit 60 with an unknown
  // option "5", not 60.5.
  EXPECT_FALSE(comma.Ok());
}

TEST(AlarmRule, RefusesADuplicateNameAndKeepsTheOrder) {
  const TResult<std::vector<TAlarmRule>> rules =
      ParseAlarmRules({QStringLiteral("silent>5s"), QStringLiteral("rh>60,for=0")});
  ASSERT_TRUE(rules.Ok());
  ASSERT_EQ(rules->size(), 2u);
  EXPECT_EQ((*rules)[0].Name, QStringLiteral("silent>5s"));
  EXPECT_EQ((*rules)[1].Name, QStringLiteral("rh>60"));

  // Options are not part of the name, so two delays for the same limit still collide. The message
  // quotes the second rule, the one that could not be added.
  const TResult<std::vector<TAlarmRule>> twice =
      ParseAlarmRules({QStringLiteral("rh>60"), QStringLiteral("rh>60,for=10m")});
  ASSERT_FALSE(twice.Ok());
  EXPECT_TRUE(twice.Error().contains(QStringLiteral("\"rh>60,for=10m\"")))
      << twice.Error().toStdString();
  EXPECT_TRUE(twice.Error().contains(QStringLiteral("another rule")))
      << twice.Error().toStdString();

  // Two spellings of one rule are one name.
  const char* const sameRules[][2] = {{"rh>60", "rh>060"},
                                      {"t<2.5", "t<2.50,for=0"},
                                      {"rh>0", "rh>-0"},
                                      {"silent>1m", "silent>60s"}};
  // The first spelling of each pair is already canonical, so it doubles as the name expected in
  // the message.
  for (const auto& pair : sameRules) {
    SCOPED_TRACE(pair[1]);
    const TResult<std::vector<TAlarmRule>> same =
        ParseAlarmRules({QString::fromUtf8(pair[0]), QString::fromUtf8(pair[1])});
    ASSERT_FALSE(same.Ok());
    EXPECT_TRUE(same.Error().contains(
        QStringLiteral("another rule has the name \"%1\"").arg(QString::fromUtf8(pair[0]))))
        << same.Error().toStdString();
  }

  // One unreadable rule fails the whole list, and the error quotes that rule rather than the good
  // one before it.
  const TResult<std::vector<TAlarmRule>> bad =
      ParseAlarmRules({QStringLiteral("rh>60"), QStringLiteral("wind>3")});
  ASSERT_FALSE(bad.Ok());
  EXPECT_TRUE(bad.Error().contains(QStringLiteral("\"wind>3\"")));
}

}  // namespace
}  // namespace vx

/*
 * Checks how rule texts are read, one at a time by ParseAlarmRule and as a list by
 * ParseAlarmRules. Accepted texts are compared field by field. Refused ones must give an error
 * that quotes the rule as it was typed and says why, so that a user with several rules can find
 * the wrong one. Further tests cover the numeric locale and rules that share a name.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "alarms/AlarmRule.h"

namespace vx {
namespace {

TEST(AlarmRule, ReadsLimitsSilencesAndOptions) {
  struct Case {
    const char* text;
    const char* name;
    TAlarmQuantity quantity;
    bool above;
    double limit, clear;
    std::int64_t forMs, repeatMs;
  };
  // Without options, for is one minute, clear equals the limit and repeat is 0, meaning no
  // reminders. The name ends at the first comma, and options may come in any order. A silence
  // gives its duration twice: silent>10m has limit 600 in seconds and ForMs 600'000.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TResult<TAlarmRule> rule = ParseAlarmRule(QString::fromUtf8(c.text));
    ASSERT_TRUE(rule.Ok()) << rule.Error().toStdString();
    EXPECT_EQ(rule->Name, QString::fromUtf8(c.name));
    EXPECT_EQ(rule->Quantity, c.quantity);
    EXPECT_EQ(rule->Above, c.above);
    EXPECT_EQ(rule->Limit, c.limit);
    // A silence rule takes no clear option, so the 0 in its table rows is only a filler.
    if (c.quantity != TAlarmQuantity::Silence) {
      EXPECT_EQ(rule->Clear, c.clear);
    }
    EXPECT_EQ(rule->ForMs, c.forMs);
    EXPECT_EQ(rule->RepeatMs, c.repeatMs);
  }
}

TEST(AlarmRule, RefusesWhatCannotBeReadNamingTheRule) {
  struct Case {
    const char* text;
    const char* why;  // a part of the message
  };
  // clear must lie on the good side of the limit: 65 is refused for rh>60 and 1 for t<2, while a
  // clear equal to the limit is accepted above. Durations need a unit unless they are 0, so for=10
  // fails and for=0 passes. A decimal comma ends the limit, which turns rh>60,5 into an unknown
  // option "5".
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TResult<TAlarmRule> rule = ParseAlarmRule(QString::fromUtf8(c.text));
    ASSERT_FALSE(rule.Ok());
    // The quotes are part of the search, so the message must hold the complete text with its
    // options, not just the rule's name.
    EXPECT_TRUE(rule.Error().contains(QStringLiteral("\"%1\"").arg(QString::fromUtf8(c.text))))
        << rule.Error().toStdString();
    EXPECT_TRUE(rule.Error().contains(QString::fromUtf8(c.why))) << rule.Error().toStdString();
  }
}

TEST(AlarmRule, ReadsTheLimitInPointNotationUnderAnyLocale) {
  // The application object follows the user's locale; a comma locale must not change the limit.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the returned pointer
  // refers to.
  const std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const TResult<TAlarmRule> point = ParseAlarmRule(u"rh>60.5");
  const TResult<TAlarmRule> comma = ParseAlarmRule(u"rh>60,5");
  // Restored before the assertions, since a failing ASSERT leaves the function at once and the
  // tests after it would run under the changed locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(point.Ok());
  EXPECT_EQ(point->Limit, 60.5);
  EXPECT_FALSE(comma.Ok());
}

TEST(AlarmRule, RefusesADuplicateNameAndKeepsTheOrder) {
  const TResult<std::vector<TAlarmRule>> rules =
      ParseAlarmRules({QStringLiteral("silent>5s"), QStringLiteral("rh>60,for=0")});
  ASSERT_TRUE(rules.Ok());
  ASSERT_EQ(rules->size(), 2u);
  EXPECT_EQ((*rules)[0].Name, QStringLiteral("silent>5s"));
  EXPECT_EQ((*rules)[1].Name, QStringLiteral("rh>60"));

  // Names are compared without their options, so these two clash although their texts differ. The
  // error quotes the second one.
  const TResult<std::vector<TAlarmRule>> twice =
      ParseAlarmRules({QStringLiteral("rh>60"), QStringLiteral("rh>60,for=10m")});
  ASSERT_FALSE(twice.Ok());
  EXPECT_TRUE(twice.Error().contains(QStringLiteral("\"rh>60,for=10m\"")))
      << twice.Error().toStdString();
  EXPECT_TRUE(twice.Error().contains(QStringLiteral("another rule")))
      << twice.Error().toStdString();

  // One bad rule refuses the whole list, even after a good one.
  const TResult<std::vector<TAlarmRule>> bad =
      ParseAlarmRules({QStringLiteral("rh>60"), QStringLiteral("wind>3")});
  ASSERT_FALSE(bad.Ok());
  EXPECT_TRUE(bad.Error().contains(QStringLiteral("\"wind>3\"")));
}

}  // namespace
}  // namespace vx

#include <gtest/gtest.h>

#include <QDateTime>

#include "metrics/PollMetrics.h"

namespace vx {
namespace {

const QDateTime kWhen(QDate(2026, 12, 15), QTime(10, 0, 7, 500));

TRecData Slot(double rh, double temp, double dp) {
  return TRecData{temp, rh, dp, DateTimeFromQDateTime(kWhen)};
}

TEST(PollMetrics, ThePollsOutcomeDecidesValuesAndCounts) {
  struct Case {
    const char* what;
    bool replied;
    TRecData slot;
    std::optional<double> rh, temp, dp;
    std::uint64_t withoutReply, withoutValues;
    bool decoded;
  };
  const Case cases[] = {
      {"all values", true, Slot(45.25, 21.5, 8.125), 45.25, 21.5, 8.125, 0, 0, true},
      {"below zero is a value", true, Slot(0, -5.5, -12.25), 0.0, -5.5, -12.25, 0, 0, true},
      {"one value only", true, Slot(NoValue, 21.5, NoValue), {}, 21.5, {}, 0, 0, true},
      {"reply without values", true, Slot(NoValue, NoValue, NoValue), {}, {}, {}, 0, 1, false},
      {"no reply", false, Slot(NoValue, NoValue, NoValue), {}, {}, {}, 1, 0, false},
      {"no reply, slot typed in", false, Slot(45, 21, 8), {}, {}, {}, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPollMetrics metrics;
    metrics.Record(c.replied, c.slot);
    const TPollMetricsSample sample = metrics.Sample();
    EXPECT_EQ(sample.Humidity, c.rh);
    EXPECT_EQ(sample.Temperature, c.temp);
    EXPECT_EQ(sample.DewPoint, c.dp);
    EXPECT_EQ(sample.Polls, 1u);
    EXPECT_EQ(sample.PollsWithoutReply, c.withoutReply);
    EXPECT_EQ(sample.RepliesWithoutValues, c.withoutValues);
    if (c.decoded) {
      ASSERT_TRUE(sample.LastReplyUnixSeconds);
      EXPECT_DOUBLE_EQ(*sample.LastReplyUnixSeconds, kWhen.toMSecsSinceEpoch() / 1000.0);
    } else {
      EXPECT_FALSE(sample.LastReplyUnixSeconds);
    }
  }
}

TEST(PollMetrics, ValuesAreTheLatestPollsAndTheReplyTimeStaysUntilTheNextValue) {
  TPollMetrics metrics;
  metrics.Record(true, Slot(45.25, 21.5, 8.125));
  const double first = *metrics.Sample().LastReplyUnixSeconds;
  metrics.Record(false, Slot(NoValue, NoValue, NoValue));
  metrics.Record(true, TRecData{NoValue, NoValue, NoValue, 1.0});  // "---.-" in every field
  TPollMetricsSample sample = metrics.Sample();
  EXPECT_FALSE(sample.Humidity) << "the latest poll measured nothing";
  EXPECT_EQ(sample.LastReplyUnixSeconds, first);
  EXPECT_EQ(sample.Polls, 3u);
  EXPECT_EQ(sample.PollsWithoutReply, 1u);
  EXPECT_EQ(sample.RepliesWithoutValues, 1u);

  TRecData later = Slot(50, 20, 9.5);
  later.Stamp += 1.0 / 86400.0;
  metrics.Record(true, later);
  sample = metrics.Sample();
  EXPECT_EQ(sample.Humidity, 50.0);
  EXPECT_NEAR(*sample.LastReplyUnixSeconds - first, 1.0, 1e-3);
}

}  // namespace
}  // namespace vx

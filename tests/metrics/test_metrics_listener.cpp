/*
 * Runs three hand-made poll events through a sample road into a metrics listener, then reads the
 * resulting counts and figures back from the metrics object the listener feeds.
 */
#include <gtest/gtest.h>

#include "metrics/MetricsListener.h"
#include "sample/road/SampleRoad.h"

namespace vx {
namespace {

// Noon on 2026-12-15 at UTC+01:00, as the window stamps it.
constexpr TDateTime kNoon = 46'371.5;
// 20,802.5 days make 1,797,336,000 s of local time; less the 3600 s offset that is 1,797,332,400,
// or 11:00 UTC.
constexpr double kNoonUnixSeconds = (46'371.5 - 25'569) * 86'400 - 3600;

TEST(MetricsListener, EachAnsweredPollOnTheRoadBecomesTheFigures) {
  struct Case {
    const char* what;
    TPollAnswered poll;
    bool up;
    std::optional<double> rh;
    std::uint64_t withoutReply, withoutValues;
    std::optional<double> decoded;
  };
  // All three carry the same readings, so only the reply text and the last flag can change the
  // outcome.
  const Case cases[] = {
      {"a reply with values",
       {QStringLiteral("{ 99RDD}..."), {21.5, 45.25, 8.125, kNoon}, 3600, true},
       true,
       45.25,
       0,
       0,
       kNoonUnixSeconds},
      {"no reply text: the probe did not answer",
       {QString(), {21.5, 45.25, 8.125, kNoon}, 3600, true},
       false,
       {},
       1,
       0,
       {}},
      {"a reply before the first tick, stored nowhere",
       {QStringLiteral("{ 99RDD}..."), {21.5, 45.25, 8.125, kNoon}, 3600, false},
       true,
       {},
       0,
       1,
       {}},
  };
  // Fresh objects for each case keep Polls at exactly 1; the road, declared last, is destroyed
  // before the listener added to it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPollMetrics polls;
    TMetricsListener listener(polls);
    TSampleRoad road;
    road.Add(listener);
    road.PublishPollAnswered(c.poll);
    road.PublishSlotClosed({c.poll.Slot, c.poll.UtcOffsetSeconds});  // not a poll: ignored
    const TPollMetricsSample sample = polls.Sample();
    EXPECT_EQ(sample.Polls, 1u);
    EXPECT_EQ(sample.ProbeUp, c.up);
    EXPECT_EQ(sample.Humidity, c.rh);
    EXPECT_EQ(sample.PollsWithoutReply, c.withoutReply);
    EXPECT_EQ(sample.RepliesWithoutValues, c.withoutValues);
    EXPECT_EQ(sample.LastReplyUnixSeconds, c.decoded);
  }
}

}  // namespace
}  // namespace vx

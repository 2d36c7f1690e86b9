/*
 * Turns recorded polls into a sample and checks its values, its counters and the time of the last
 * reply that carried a value. A slot is stamped from a fake clock through Slot, handed to
 * TPollMetrics through Record and read back with Sample; one test goes straight to UnixSecondsOf
 * instead. The stamp is local time, so the offset taken from the same instant has to travel with
 * it until the pair becomes UTC seconds again. Tests that need a certain time zone set it before
 * they stamp, because the stamp depends on it.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <ctime>

#include "metrics/PollMetrics.h"
#include "tests/common/ScopedTimeZone.h"

namespace vx {
namespace {

// The half second is there on purpose: a reply time cut to whole seconds would miss the expected
// value by 0.5.
const QDateTime kWhen(QDate(2026, 12, 15), QTime(10, 0, 7, 500), Qt::UTC);

// A slot stamped as the window stamps one: the local time of the clock's instant, and beside it
// the offset in force then.
struct TStamped {
  TRecData Slot;
  int UtcOffsetSeconds;
};

// The arguments come as humidity, temperature, dew point, but TRecData takes the temperature
// first: Slot(45.25, 21.5, 8.125) fills TRecData{21.5, 45.25, 8.125, stamp}.
TStamped Slot(
    double rh, double temp, double dp, const TClock& clock = [] { return kWhen; }) {
  // One call of the clock gives both stamp and offset, so they cannot come from two different
  // instants.
  const TLocalStamp stamp = LocalStampOf(clock());
  return {TRecData{temp, rh, dp, stamp.Local}, stamp.UtcOffsetSeconds};
}

void Record(TPollMetrics& metrics, bool replied, const TStamped& stamped) {
  metrics.Record(replied, stamped.Slot, stamped.UtcOffsetSeconds);
}

// A whole number of milliseconds divided once by 1000.0 gives the double nearest to the true
// value, which is why the tests can compare for exact equality instead of allowing a tolerance.
double UnixSeconds(const QDateTime& instant) {
  return static_cast<double>(instant.toMSecsSinceEpoch()) / 1000.0;
}

// The replied flag decides first and the slot's values second. A reply with at least one value
// sets the reply time; a reply with none counts in RepliesWithoutValues and leaves the time empty.
TEST(PollMetrics, ThePollsOutcomeDecidesValuesAndCounts) {
  struct Case {
    const char* what;
    bool replied;
    TStamped slot;
    std::optional<double> rh, temp, dp;
    std::uint64_t withoutReply, withoutValues;
    bool decoded;
  };
  // Zero humidity and negative temperatures must come through as values, not as missing ones. In
  // the last row the slot holds 45, 21 and 8, yet without a reply none of them may reach the
  // sample.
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
    // New metrics for each case, so every count starts at zero and Polls must be exactly 1.
    TPollMetrics metrics;
    EXPECT_FALSE(metrics.Sample().ProbeUp) << "down before any poll";
    Record(metrics, c.replied, c.slot);
    const TPollMetricsSample sample = metrics.Sample();
    EXPECT_EQ(sample.Humidity, c.rh);
    EXPECT_EQ(sample.Temperature, c.temp);
    EXPECT_EQ(sample.DewPoint, c.dp);
    EXPECT_EQ(sample.ProbeUp, c.replied);
    EXPECT_EQ(sample.Polls, 1u);
    EXPECT_EQ(sample.PollsWithoutReply, c.withoutReply);
    EXPECT_EQ(sample.RepliesWithoutValues, c.withoutValues);
    if (c.decoded) {
      EXPECT_EQ(sample.LastReplyUnixSeconds, UnixSeconds(kWhen));
    } else {
      EXPECT_FALSE(sample.LastReplyUnixSeconds);
    }
  }
}

TEST(PollMetrics, ValuesAreTheLatestPollsAndTheReplyTimeStaysWhileTheProbeIsSilent) {
  TPollMetrics metrics;
  Record(metrics, true, Slot(45.25, 21.5, 8.125));
  // Read after a reply with values, so there is a time to read; the silent and the empty poll
  // below must both leave it unchanged.
  const double first = *metrics.Sample().LastReplyUnixSeconds;
  Record(metrics, false, Slot(NoValue, NoValue, NoValue));
  TPollMetricsSample sample = metrics.Sample();
  EXPECT_FALSE(sample.ProbeUp);
  EXPECT_EQ(sample.LastReplyUnixSeconds, first) << "silent: the age of the last reply grows";
  // The stamp 1.0 is midnight of 1899-12-31, far from kWhen, so the check against first would show
  // at once if an empty reply moved the reply time.
  metrics.Record(true, TRecData{NoValue, NoValue, NoValue, 1.0}, 0);  // "---.-" in every field
  sample = metrics.Sample();
  EXPECT_TRUE(sample.ProbeUp) << "the probe answered, with nothing readable";
  EXPECT_FALSE(sample.Humidity) << "the latest poll measured nothing";
  EXPECT_EQ(sample.LastReplyUnixSeconds, first);
  EXPECT_EQ(sample.Polls, 3u);
  EXPECT_EQ(sample.PollsWithoutReply, 1u);
  EXPECT_EQ(sample.RepliesWithoutValues, 1u);

  // 1001 ms after kWhen is 10:00:08.501: both the second and the millisecond differ from the first
  // reply, so the new time has to be taken over in full.
  Record(metrics, true, Slot(50, 20, 9.5, [] { return kWhen.addMSecs(1001); }));
  sample = metrics.Sample();
  EXPECT_EQ(sample.Humidity, 50.0);
  EXPECT_EQ(sample.LastReplyUnixSeconds, UnixSeconds(kWhen.addMSecs(1001)));
}

// The stamp and its offset give the instant to the millisecond, with no floating error, in
// zones east and west of Greenwich, at whole and half hours, and at Greenwich itself.
TEST(PollMetrics, TheReplyTimeIsTheStampsInstantToTheMillisecond) {
  // In December the offsets are 0, +3600, +20700 and -12600 seconds, so the Kathmandu case also
  // covers an offset of 45 minutes past the hour.
  for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Kathmandu", "America/St_Johns"}) {
    SCOPED_TRACE(zone);
    const test::ScopedTimeZone scoped(zone);
    for (qint64 step = 0; step < 3000; ++step) {
      // 7919 leaves 919 when divided by 1000, which shares no factor with 1000, so 1000 steps in a
      // row give each millisecond figure once and 3000 steps give each three times. The last step
      // lies about 6.6 hours after the first, which varies the time of day as well.
      const QDateTime instant = kWhen.addMSecs(step * 7919);  // every millisecond figure
      const TStamped stamped = Slot(45, 21, 8, [&] { return instant; });
      // An assertion, so the first mismatch ends the test instead of printing up to 3000 failures
      // for a zone.
      ASSERT_EQ(UnixSecondsOf(stamped.Slot.Stamp, stamped.UtcOffsetSeconds), UnixSeconds(instant))
          << instant.toString(Qt::ISODateWithMs).toStdString();
    }
  }
}

// 02:30 on the day summer time ends in Berlin happens twice, at 00:30 and at 01:30 UTC. Each
// pass keeps its own instant, whichever season the C library met last (its guess for an
// ambiguous local time follows its latest conversion).
TEST(PollMetrics, BothPassesOfTheRepeatedHourKeepTheirOwnInstant) {
  const test::ScopedTimeZone berlin("Europe/Berlin");
  const QDateTime firstPass(QDate(2026, 10, 25), QTime(0, 30, 0, 250), Qt::UTC);
  const QDateTime secondPass = firstPass.addSecs(3600);
  // Makes the C library convert noon on the 15th of the month, a local time that is not ambiguous.
  // The result is dropped; the call is made for the season it leaves behind in the library.
  // tm_isdst = -1 lets the library find out for itself whether summer time holds.
  const auto convertLocal = [](int month) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = 15;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    std::mktime(&local);
  };
  struct Case {
    const char* what;
    QDateTime instant;
    int offset;
    int lastConvertedMonth;
  };
  // Both passes read 02:30:00 locally: 00:30 UTC plus 7200 s and 01:30 UTC plus 3600 s. Each is
  // paired with both seasons, so a guess that happens to fit one row fails in another.
  const Case cases[] = {
      {"first pass, summer time, after a winter date", firstPass, 7200, 1},
      {"first pass, summer time, after a summer date", firstPass, 7200, 7},
      {"second pass, winter time, after a summer date", secondPass, 3600, 7},
      {"second pass, winter time, after a winter date", secondPass, 3600, 1},
  };
  TClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lambda refers to the current case, so the clock has to be set anew in each round before
    // Slot calls it.
    clock = [&c] { return c.instant; };
    const TStamped stamped = Slot(45.25, 21.5, 8.125, clock);
    ASSERT_EQ(stamped.UtcOffsetSeconds, c.offset);
    EXPECT_EQ(FormatDateTime(u"hh:mm:ss", stamped.Slot.Stamp, TFormatSettings{}), "02:30:00");
    // Has to run after the stamp is taken and before the poll is recorded, so that a conversion
    // through the C library inside Record would meet the chosen season. A wrong guess would show
    // as 3600 s.
    convertLocal(c.lastConvertedMonth);
    TPollMetrics metrics;
    Record(metrics, true, stamped);
    EXPECT_EQ(metrics.Sample().LastReplyUnixSeconds, UnixSeconds(c.instant))
        << "off by " << (*metrics.Sample().LastReplyUnixSeconds - UnixSeconds(c.instant)) << " s";
  }
}

}  // namespace
}  // namespace vx

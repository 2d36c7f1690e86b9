// What the session log's writer puts in a line, its reader reads back: the same instant and the
// same doubles, for generated slots in every UTC offset and in both passes of a repeated hour.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "logline/LogLine.h"
#include "logread/LineParser.h"
#include "probe/decode/NumberRule.h"
#include "sample/road/Instant.h"
#include "tests/common/ScopedTimeZone.h"

namespace vx {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kDaysTo1970 = 25'569;

// The local stamp of an instant under an offset, as the history keeps it.
TDateTime StampOf(std::int64_t utcMs, int offsetSeconds) {
  const std::int64_t localMs = utcMs + static_cast<std::int64_t>(offsetSeconds) * 1000;
  return static_cast<double>(kDaysTo1970) +
         static_cast<double>(localMs) / static_cast<double>(kMsPerDay);
}

// Every UTC offset in use: -12:00 to +14:00 in quarter hours.
std::vector<int> Offsets() {
  std::vector<int> offsets;
  for (int quarters = -48; quarters <= 56; ++quarters) offsets.push_back(quarters * 15 * 60);
  return offsets;
}

// Doubles as the probe's fields give them: every value with two decimals from -100 to 200,
// numbers of any size and sign in the probe's notation with an exponent, and any double given
// with all its 17 digits.
std::vector<double> ProbeDoubles() {
  std::vector<double> values;
  for (int hundredths = -10'000; hundredths <= 20'000; ++hundredths) {
    const std::string text = std::to_string(hundredths / 100) + "." +
                             std::to_string(std::abs(hundredths % 100) + 100).substr(1);
    const std::string signedText = hundredths < 0 && hundredths > -100 ? "-" + text : text;
    values.push_back(NarrowToDouble(*ParseNumber(QString::fromStdString(signedText))));
  }
  std::mt19937_64 random(20261215);
  std::uniform_int_distribution<int> exponent(-320, 308);
  std::uniform_int_distribution<int> digits(1, 999'999'999);
  for (int i = 0; i < 20'000; ++i) {
    const std::string text = (i % 2 ? "-" : "") + std::to_string(digits(random)) + "e" +
                             std::to_string(exponent(random));
    if (const auto parsed = ParseNumber(QString::fromStdString(text))) {
      try {
        values.push_back(NarrowToDouble(*parsed));
      } catch (const std::overflow_error&) {
        // beyond a double: the decoder stores nothing
      }
    }
  }
  // Any double at all, given with all the digits it needs.
  std::uniform_int_distribution<std::uint64_t> bits;
  while (values.size() < 70'000) {
    const double any = std::bit_cast<double>(bits(random));
    if (!std::isfinite(any)) continue;
    char text[64];
    const auto written =
        std::to_chars(text, text + sizeof text, any, std::chars_format::scientific, 16);
    values.push_back(NarrowToDouble(*ParseNumber(QString::fromLatin1(text, written.ptr - text))));
  }
  values.push_back(-0.0);
  values.push_back(0.0);
  return values;
}

bool SameDouble(double written, double read) {
  // NoValue is the history's "absent": it is written as an empty field.
  if (written == NoValue) return std::isnan(read);
  return std::bit_cast<std::uint64_t>(written) == std::bit_cast<std::uint64_t>(read);
}

void ExpectRoundTrip(const TRecData& slot, int offsetSeconds, std::int64_t instantMs) {
  const std::string line = FormatLogLine(slot, offsetSeconds);
  logread::TPoll poll;
  ASSERT_EQ(logread::ParseLine(line, poll), logread::TLineKind::Record) << line;
  ASSERT_EQ(poll.InstantMs, instantMs) << line;
  ASSERT_TRUE(SameDouble(slot.RH, poll.Get(TQuantity::Humidity))) << line;
  ASSERT_TRUE(SameDouble(slot.Temp, poll.Get(TQuantity::Temperature))) << line;
  ASSERT_TRUE(SameDouble(slot.DP, poll.Get(TQuantity::DewPoint))) << line;
}

// The writer's clock fields are arithmetic on the stamp: the process's own time zone, whose
// gaps and repeats have nothing to do with the offset the slot was stamped under, plays no part.
const char* const kZones[] = {"UTC", "Europe/Berlin", "America/St_Johns", "Pacific/Kiritimati"};

TEST(LogLine, EveryWrittenLineReadsBackToItsInstantAndDoubles) {
  const std::vector<double> values = ProbeDoubles();
  const std::vector<int> offsets = Offsets();
  std::mt19937_64 random(7);
  // 1970 to 2100, and the hours around the summer-time changes of 2026 and 2027.
  std::uniform_int_distribution<std::int64_t> instants(0, 4'102'444'800'000);
  std::uniform_int_distribution<size_t> pick(0, values.size() - 1);
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    const test::ScopedTimeZone inZone(zone);
    for (size_t i = 0; i < values.size(); ++i) {
      const std::int64_t instant = instants(random);
      const int offset = offsets[i % offsets.size()];
      // Absent fields in every place, a slot at a time; the rest from the probe's doubles.
      const TRecData slot{i % 7 == 1 ? NoValue : values[pick(random)],
                          i % 7 == 2 ? NoValue : values[i],
                          i % 7 == 3 ? NoValue : values[pick(random)], StampOf(instant, offset)};
      ASSERT_NO_FATAL_FAILURE(ExpectRoundTrip(slot, offset, instant));
    }
  }
}

TEST(LogLine, BothPassesOfTheRepeatedHourKeepTheirInstants) {
  const test::ScopedTimeZone berlin("Europe/Berlin");
  // 2026-10-25: 03:00 summer time becomes 02:00 winter time; 00:00Z to 02:00Z is 02:00 to 03:00
  // local twice. Stamped as the cycle stamps: the local clock and its offset.
  const QDateTime first = QDateTime(QDate(2026, 10, 25), QTime(0, 0), Qt::UTC);
  std::vector<std::int64_t> read;
  for (std::int64_t ms = 0; ms < 2 * 3'600'000; ms += 250 + 750 * (ms % 7 == 0)) {
    const QDateTime instant = first.addMSecs(ms);
    const TLocalStamp stamp = LocalStampOf(instant);
    const TRecData slot{21.5, 45.25, 8.125, stamp.Local};
    ASSERT_NO_FATAL_FAILURE(
        ExpectRoundTrip(slot, stamp.UtcOffsetSeconds, instant.toMSecsSinceEpoch()));
    EXPECT_EQ(UnixMillisecondsOf(stamp.Local, stamp.UtcOffsetSeconds), instant.toMSecsSinceEpoch());
  }
}

TEST(LogLine, AClockTimeTheProcesssZoneSkipsIsWrittenAsStamped) {
  // 2027-03-28 02:30 does not exist in Berlin; a slot stamped at +14:00 names it all the same.
  const test::ScopedTimeZone berlin("Europe/Berlin");
  const std::int64_t instant =
      QDateTime(QDate(2027, 3, 27), QTime(12, 30), Qt::UTC).toMSecsSinceEpoch();
  const TRecData slot{21.5, 45.25, 8.125, StampOf(instant, 14 * 3600)};
  EXPECT_EQ(FormatLogLine(slot, 14 * 3600), "2027-03-28T02:30:00.000+14:00,45.25,21.5,8.125");
  ExpectRoundTrip(slot, 14 * 3600, instant);
}

}  // namespace
}  // namespace vx

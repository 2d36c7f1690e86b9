/*
 * Checks the reading of log lines at three levels. A table of lines goes through ParseLine, which
 * must give the kind and, for a record, the instant and three values. ParseDecimal and
 * DaysFromCivil are held against references that share no code with them: std::from_chars and a
 * plain running day count. TLineScanner then gets the same text in pieces of several sizes and
 * must report the same counts, offsets and steps for each size, so nothing may depend on where a
 * piece ends.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "logread/LineParser.h"
#include "logread/LineScanner.h"

namespace vx::logread {
namespace {

// Filler for rows that are no record. -1 could also be a real instant, one millisecond before the
// epoch, so it is never compared: the table test leaves such rows once their kind is checked.
constexpr int64_t kNoInstant = -1;

struct TLineCase {
  std::string Line;
  TLineKind Kind;
  int64_t InstantMs;  // kNoInstant unless a record
  // Compared with Value[0], Value[1] and Value[2] in this order, which is the order of the columns
  // in the line.
  double Rh, T, Dp;   // NaN: absent
};

const double N = kAbsent;

// 2026-12-15T13:03:07.500Z is 1797339787500 ms after the epoch.
const std::vector<TLineCase> kLines = {
    {"2026-12-15T14:03:07.500+01:00,45.25,21.5,8.125", TLineKind::Record, 1797339787500, 45.25,
     21.5, 8.125},
    {"2026-12-15T14:03:08.000+01:00,,,", TLineKind::Record, 1797339788000, N, N, N},
    {"2026-12-15T13:03:07.500Z,1,2,3", TLineKind::Record, 1797339787500, 1, 2, 3},
    {"2026-12-15T08:33:07.500-04:30,45.25,,-3.5", TLineKind::Record, 1797339787500, 45.25, N, -3.5},
    {"2026-12-15T14:03:07.500+01:00,45.25,21.5,8.125\r", TLineKind::Record, 1797339787500, 45.25,
     21.5, 8.125},
    // The hour that repeats when summer time ends: 02:30 first in CEST, then in CET, an hour apart.
    {"2026-10-25T02:30:00.000+02:00,50,20,9", TLineKind::Record, 1792888200000, 50, 20, 9},
    {"2026-10-25T02:30:00.000+01:00,50,20,9", TLineKind::Record, 1792891800000, 50, 20, 9},
    {"2024-02-29T00:00:00.000+00:00,1e2,0,-0", TLineKind::Record, 1709164800000, 100, 0, 0},
    {"time,rh_percent,temperature_c,dewpoint_c", TLineKind::Header, kNoInstant, N, N, N},
    {"time,rh_percent,temperature_c,dewpoint_c\r", TLineKind::Header, kNoInstant, N, N, N},
    {"Date;Time;RH", TLineKind::Bad, kNoInstant, N, N, N},
    {"", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-12-15T14:03:07.500+01:00,45.25,21.5", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-12-15T14:03:07.500+01:00,45.25,21.5,8.125,1", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-12-15T14:03:07.500+01:00,45,25,21.5,8.125", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-12-15T14:03:07.500+01:00,45.25x,21.5,8.125", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-12-15T14:03:07.500+01:00,nan,21.5,8.125", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-12-15 14:03:07.500+01:00,45.25,21.5,8.125", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-12-15T14:03:07.500,45.25,21.5,8.125", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-04-31T14:03:07.500+01:00,1,2,3", TLineKind::Bad, kNoInstant, N, N, N},
    {"2025-02-29T14:03:07.500+01:00,1,2,3", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-12-15T24:03:07.500+01:00,1,2,3", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-12-15T14:03:07.500+01:60,1,2,3", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-12-15T14:03:07.+01:00,1,2,3", TLineKind::Bad, kNoInstant, N, N, N},
    {"2026-12-15T14:03:07.500+01:00,+1,2,3", TLineKind::Bad, kNoInstant, N, N, N},
    // A fraction of one to nine digits: tenths, hundredths, and what lies past the millisecond.
    {"2026-12-15T13:03:07.5Z,1,2,3", TLineKind::Record, 1797339787500, 1, 2, 3},
    {"2026-12-15T13:03:07.05Z,1,2,3", TLineKind::Record, 1797339787050, 1, 2, 3},
    {"2026-12-15T13:03:07.123456789Z,1,2,3", TLineKind::Record, 1797339787123, 1, 2, 3},
    {"2026-12-15T13:03:07Z,1,2,3", TLineKind::Record, 1797339787000, 1, 2, 3},
    // Years from 1970 to 9999 as written (a box whose clock was never set may write others).
    {"1970-01-01T00:00:00.000Z,1,2,3", TLineKind::Record, 0, 1, 2, 3},
    {"1970-01-01T00:30:00.000+01:00,1,2,3", TLineKind::Record, -1'800'000, 1, 2, 3},
    {"9999-12-31T23:59:59.999Z,1,2,3", TLineKind::Record, 253402300799999, 1, 2, 3},
    {"1969-12-31T23:59:59.999Z,1,2,3", TLineKind::Bad, kNoInstant, N, N, N},
    {"0000-01-01T00:00:00.000Z,1,2,3", TLineKind::Bad, kNoInstant, N, N, N},
    {"1900-03-01T00:00:00.000+01:00,1,2,3", TLineKind::Bad, kNoInstant, N, N, N},
};

// NaN equals nothing, itself included, so a plain == would fail for every absent value. Zeros of
// either sign count as equal here: the row that ends in "-0" expects 0. The sign is checked bit by
// bit in DecimalsReadAsFromChars.
bool SameValue(double a, double b) {
  return std::isnan(a) ? std::isnan(b) : a == b;
}

TEST(LineParser, ReadsEachLineOfTheTable) {
  for (const TLineCase& c : kLines) {
    SCOPED_TRACE(c.Line);
    // A new poll for each line, so that values left by the line before cannot pass for this one's.
    TPoll poll;
    const TLineKind kind = ParseLine(c.Line, poll);
    ASSERT_EQ(kind, c.Kind);
    // What a header or a bad line leaves in the poll is not checked.
    if (kind != TLineKind::Record) continue;
    // Instants are UTC, the written offset taken off: 14:03:07.500+01:00 and 08:33:07.500-04:30
    // are both 13:03:07.500Z, hence the same number in the table. An offset can also carry a line
    // of 1970 below zero, as 00:30+01:00 gives -1800000.
    EXPECT_EQ(poll.InstantMs, c.InstantMs);
    EXPECT_TRUE(SameValue(poll.Value[0], c.Rh)) << poll.Value[0];
    EXPECT_TRUE(SameValue(poll.Value[1], c.T)) << poll.Value[1];
    EXPECT_TRUE(SameValue(poll.Value[2], c.Dp)) << poll.Value[2];
  }
}

// The short path for decimals gives the very double std::from_chars gives, for the log's
// numbers and for every other shape of number.
TEST(LineParser, DecimalsReadAsFromChars) {
  // Shapes the random texts below never take, such as exponents, a plus, two signs or a trailing
  // letter, and numbers at the edge of a double's precision: 9007199254740993 is 2^53 + 1, which
  // no double holds.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "45.25",
                                    "-3.5",
                                    "0.1",
                                    "100",
                                    "45.",
                                    ".5",
                                    "-.5",
                                    "1e2",
                                    "1.5E-3",
                                    "-",
                                    ".",
                                    "1..2",
                                    "1.2.3",
                                    "--1",
                                    "+1",
                                    "0.30000000000000004",
                                    "123456789012345",
                                    "1234567890123456",
                                    "9007199254740993",
                                    "0.000000000000001",
                                    "99999999999999.9",
                                    "1x"};
  // A fixed seed: the standard defines this generator's output, so a failure comes back with the
  // same texts on the next run.
  std::mt19937_64 rng(1);
  for (int i = 0; i < 200000; ++i) {
    std::string t = (rng() % 4 == 0) ? "-" : "";
    // Up to 8 digits before the point and 11 after it, 19 in all, so more than a double can hold
    // exactly. With none on either side the text is empty, "-", "." or "-.", which both readers
    // must refuse.
    const int whole = static_cast<int>(rng() % 9);
    const int frac = static_cast<int>(rng() % 12);
    for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + rng() % 10);
    // Without a fraction, one text in three still gets its point, as in "45.".
    if (frac > 0 || rng() % 3 == 0) t += '.';
    for (int k = 0; k < frac; ++k) t += static_cast<char>('0' + rng() % 10);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    double expected = -1, got = -1;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), expected);
    // from_chars stops at the first character it cannot use and still reports success: "1x" gives
    // 1 with the x left over. Only a text used up to its end counts as a number.
    const bool ok = r.ec == std::errc() && r.ptr == t.data() + t.size();
    ASSERT_EQ(ParseDecimal(t.data(), t.data() + t.size(), got), ok) << t;
    if (ok) {
      // Compared as bits, since == would take -0 for 0.
      ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected)) << t;
    }
  }
}

// Every day from 1900 to 2100 against a day counter that only adds.
TEST(LineParser, DaysFromCivilCountsEveryDay) {
  // The start comes from the function under test, so the loop alone proves only that each day is
  // one more than the day before. The check of 1970-01-01 as day 0 ties the whole run to the
  // epoch.
  int64_t expected = DaysFromCivil(1900, 1, 1);
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  for (int y = 1900; y <= 2100; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      // The range holds both kinds of century year: 1900 and 2100 have no 29 February, 2000 has
      // one.
      const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
      const unsigned days = m == 2 && leap ? 29 : kDays[m - 1];
      for (unsigned d = 1; d <= days; ++d) {
        ASSERT_EQ(DaysFromCivil(y, m, d), expected) << y << "-" << m << "-" << d;
        // Never reset at the end of a month or year, so 1 March must follow directly on the last
        // day of February.
        ++expected;
      }
    }
  }
}

// Lines cut out of a stream: a fragment at the end is left unread, CRLF lines read, the counts
// and the out-of-order poll kept; the same whether the stream comes whole or in pieces of any
// size.
TEST(LineScanner, CutsLinesAndLeavesTheFragment) {
  const std::string text =
      "time,rh_percent,temperature_c,dewpoint_c\r\n"
      "2026-12-15T14:00:00.000+01:00,40,20,5\r\n"
      "2026-12-15T14:00:00.500+01:00,,,\n"
      "garbage\n"
      "2026-12-15T13:59:59.000+01:00,41,20,5\n"
      "2026-12-15T14:00:05.000+01:00,42,20,5\n"
      "2026-12-15T14:00:05.500+01:00,4";
  // Pieces of 40 end right after the header's 40 characters, so its CRLF arrives with the next
  // piece; pieces of 1 also part the CR from the LF.
  for (size_t piece : {text.size(), size_t{1}, size_t{7}, size_t{40}}) {
    SCOPED_TRACE(piece);
    // The stream starts at offset 100, and every offset the scanner reports counts from there.
    TLineScanner scanner(100);
    std::vector<std::pair<uint64_t, int64_t>> seen;  // line offset, step
    for (size_t at = 0; at < text.size(); at += piece) {
      scanner.Push(text.data() + at, std::min(piece, text.size() - at),
                   [&](const TPoll&, uint64_t off, uint64_t, int64_t step) {
                     seen.emplace_back(off, step);
                   });
    }
    // Just past the last line end, which is where the fragment starts.
    EXPECT_EQ(scanner.CompleteEnd(), 100 + text.rfind('\n') + 1);
    EXPECT_TRUE(scanner.InLine());
    EXPECT_EQ(scanner.Counts.Headers, 1u);
    // The empty poll and the one out of order are records too, each also counted on its own below.
    EXPECT_EQ(scanner.Counts.Records, 4u);
    EXPECT_EQ(scanner.Counts.EmptyPolls, 1u);
    EXPECT_EQ(scanner.Counts.BadLines, 1u);
    EXPECT_EQ(scanner.Counts.OutOfOrder, 1u);
    ASSERT_EQ(seen.size(), 4u);
    // The header takes 40 characters and its CRLF two, so the first poll starts 42 bytes into the
    // text.
    EXPECT_EQ(seen[0].first, 100u + 42);
    // -1 means no step: no poll came before this one.
    EXPECT_EQ(seen[0].second, -1);
    EXPECT_EQ(seen[1].second, 500);
    EXPECT_EQ(seen[2].second, -1);    // out of order: no step
    // 14:00:05.000 less 14:00:00.500. Measured from the line just above it, 13:59:59.000, it would
    // be 6000.
    EXPECT_EQ(seen[3].second, 4500);  // from the latest poll before it
  }
}

// A line longer than 1 KiB is unreadable, even one that would parse (a number with a thousand
// zeros): counted once, skipped, and the lines around it read, however it is cut into pieces.
TEST(LineScanner, ALineLongerThanAKibibyteIsUnreadable) {
  const std::string before = "2026-12-15T14:00:00.000+01:00,40,20,5\n";
  const std::string after = "2026-12-15T14:00:01.000+01:00,41,20,5\n";
  // Pads the last number with zeros to a line of exactly `length` characters, its value still 5.
  // The fixed part has 38 characters, so 1024 adds 986 zeros; a length below 38 would wrap around
  // in the subtraction.
  auto poll = [](size_t length) {
    std::string line = "2026-12-15T14:00:00.500+01:00,40,20,5.";
    line.append(length - line.size(), '0');
    return line + "\n";
  };
  struct TCase {
    size_t Length;  // without its "\n"
    bool Read;
  };
  // 1024 characters is the longest line still read and 1025 the shortest refused. 5000 passes the
  // limit several times over and must still count as one bad line.
  for (const TCase c : {TCase{1024, true}, TCase{1025, false}, TCase{5000, false}}) {
    std::string text = before;
    text += poll(c.Length);
    text += after;
    // With 5000 characters, some pieces of 1023 or 1030 lie wholly inside the long line and hold
    // no line end.
    for (size_t piece : {text.size(), size_t{1}, size_t{100}, size_t{1023}, size_t{1030}}) {
      SCOPED_TRACE(std::to_string(c.Length) + " in pieces of " + std::to_string(piece));
      TLineScanner scanner;
      std::vector<uint64_t> offsets;
      for (size_t at = 0; at < text.size(); at += piece) {
        scanner.Push(
            text.data() + at, std::min(piece, text.size() - at),
            [&](const TPoll&, uint64_t off, uint64_t, int64_t) { offsets.push_back(off); });
      }
      EXPECT_EQ(scanner.Counts.Records, c.Read ? 3u : 2u);
      EXPECT_EQ(scanner.Counts.BadLines, c.Read ? 0u : 1u);
      ASSERT_FALSE(offsets.empty());
      // The last poll's offset shows that skipped bytes are still counted: with 5000 characters it
      // starts at 38 + 5001 = 5039.
      EXPECT_EQ(offsets.back(), text.size() - after.size());
      EXPECT_EQ(scanner.CompleteEnd(), text.size());
      EXPECT_FALSE(scanner.InLine());
    }
  }
}

}  // namespace
}  // namespace vx::logread

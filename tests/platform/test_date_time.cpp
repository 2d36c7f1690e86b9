/*
 * Checks the conversion between Qt date-times and TDateTime, a floating-point count of days with
 * the time of day as its fraction, and the text FormatDateTime makes of it. In a pattern, "/" and
 * ":" stand for the separators in TFormatSettings, which is either default-made or read from a
 * QLocale. LocalStampOf is checked too; it works from the local time zone, so its test sets the
 * zone first.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include "platform/format/DateTime.h"
#include "tests/common/ScopedTimeZone.h"

namespace vx {
namespace {

// 2026-12-15 04:58:12.250 as days since 1899-12-30.
TDateTime Sample() {
  return DateTimeFromQDateTime(QDateTime(QDate(2026, 12, 15), QTime(4, 58, 12, 250)));
}

// 1900-01-01 is two days after the epoch and noon adds half a day, hence 2.5.
TEST(DateTime, DaysSinceEpochWithTimeAsFraction) {
  EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
  EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
  // The way back must return the exact millisecond. Near day 46371 neighbouring doubles lie less
  // than a microsecond apart, so rounding to the nearest millisecond recovers the 250.
  EXPECT_EQ(QDateTimeFromDateTime(Sample()), QDateTime(QDate(2026, 12, 15), QTime(4, 58, 12, 250)));
}

struct PatternCase {
  const char* pattern;
  const char* expected;
};

class DateTimePattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(DateTimePattern, FormatsFields) {
  const TFormatSettings slashColon;
  EXPECT_EQ(FormatDateTime(QString::fromLatin1(GetParam().pattern), Sample(), slashColon),
            QString::fromLatin1(GetParam().expected));
}

// "mm" is read by what stands before it: after an hour field it is the minute (58), otherwise the
// month (12). In the first pattern it is therefore once 12 and once 58. In "yymmddhhmmss" the same
// holds with no separators at all. Brackets, commas and trailing spaces are copied unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimePattern,
    ::testing::Values(PatternCase{"yy/mm/dd hh:mm:ss", "26/12/15 04:58:12"},
                      PatternCase{"yymmddhhmmss", "261215045812"},
                      PatternCase{"yyyy/mm/dd,hh:mm:ss", "2026/12/15,04:58:12"},
                      PatternCase{"[ yyyy/mm/dd hh:mm:ss ]  ", "[ 2026/12/15 04:58:12 ]  "},
                      PatternCase{"hh:mm", "04:58"},
                      PatternCase{"mm", "12"},          // month when no hour comes before
                      PatternCase{"hh mm", "04 58"},    // minute: only non-letters between
                      PatternCase{"hhxmm", "04x12"}));  // a letter between: month again

// Zero is an ordinary stamp here and gets no special treatment as an empty date.
TEST(DateTime, ZeroStampIsMidnightOfTheEpoch) {
  EXPECT_EQ(FormatDateTime(u"hh:mm", 0.0, TFormatSettings{}), QStringLiteral("00:00"));
  EXPECT_EQ(FormatDateTime(u"yyyy/mm/dd", 0.0, TFormatSettings{}), QStringLiteral("1899/12/30"));
}

TEST(DateTime, RoundingToTheMillisecondCarriesIntoTheNextDay) {
  // 0.4 ms before the end of day 0. To the nearest millisecond that is the full 86,400,000 ms of a
  // day, so the date has to move on to 1899/12/31; rounding the time alone would leave the old
  // date.
  const TDateTime almostMidnight = 1.0 - 0.4 / 86'400'000.0;
  EXPECT_EQ(FormatDateTime(u"yyyy/mm/dd hh:mm:ss", almostMidnight, TFormatSettings{}),
            QStringLiteral("1899/12/31 00:00:00"));
}

TEST(DateTime, PrintsTheUsersSeparators) {
  const TFormatSettings german =
      TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(german.DateSeparator, u'.');
  EXPECT_EQ(german.TimeSeparator, u':');
  EXPECT_EQ(german.DecimalSeparator, u',');
  // Both slashes become dots, while the comma is plain text of the pattern and has nothing to do
  // with the German decimal comma.
  EXPECT_EQ(FormatDateTime(u"yyyy/mm/dd,hh:mm:ss", Sample(), german),
            QStringLiteral("2026.12.15,04:58:12"));

  const TFormatSettings japanese =
      TFormatSettings::FromLocale(QLocale(QLocale::Japanese, QLocale::Japan));
  EXPECT_EQ(japanese.DateSeparator, u'/');
  EXPECT_EQ(japanese.TimeSeparator, u':');
  EXPECT_EQ(japanese.DecimalSeparator, u'.');
}

// The two passes of the hour that repeats when summer time ends: one local time, two offsets,
// both taken from the instant.
TEST(DateTime, ALocalStampCarriesTheOffsetOfItsInstant) {
  const test::ScopedTimeZone berlin("Europe/Berlin");
  const QDateTime summer(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC);
  const QDateTime winter = summer.addSecs(3600);
  const TLocalStamp first = LocalStampOf(summer);
  const TLocalStamp second = LocalStampOf(winter);
  // Exact equality is meant: the same local fields must give the same double, so the stamp alone
  // cannot tell the passes apart and the offset has to.
  EXPECT_EQ(first.Local, second.Local);
  EXPECT_EQ(FormatDateTime(u"hh:mm", first.Local, TFormatSettings{}), QStringLiteral("02:30"));
  EXPECT_EQ(first.UtcOffsetSeconds, 7200);
  EXPECT_EQ(second.UtcOffsetSeconds, 3600);
}

// Egyptian Arabic writes its short date as "d\u200F/M\u200F/yyyy": the right-to-left marks are
// invisible, the separator the user sees is "/".
TEST(DateTime, DirectionMarksAreNoSeparators) {
  const QLocale egyptian(QStringLiteral("ar_EG"));
  ASSERT_TRUE(egyptian.dateFormat(QLocale::ShortFormat).contains(u'\u200F'))
      << "the case this guards needs a format with direction marks";
  // The mark stands between the day and the slash, so a search that took the first character after
  // the day field would return the invisible mark.
  const TFormatSettings s = TFormatSettings::FromLocale(egyptian);
  EXPECT_EQ(s.DateSeparator, u'/');
  EXPECT_EQ(s.TimeSeparator, u':');
}

// Date and time then get the same separators that default-made settings print in the pattern cases
// above.
TEST(DateTime, LocaleWithoutSeparatorsFallsBack) {
  const TFormatSettings c = TFormatSettings::FromLocale(QLocale::c());
  EXPECT_EQ(c.DateSeparator, u'/');
  EXPECT_EQ(c.TimeSeparator, u':');
  EXPECT_EQ(c.DecimalSeparator, u'.');
}

}  // namespace
}  // namespace vx

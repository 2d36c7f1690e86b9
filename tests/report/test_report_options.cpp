/*
 * Checks how a command line becomes log files, a period in UTC milliseconds, bands, an output
 * format, labels and notes, and what a refusal says. Args builds the argument list,
 * ParseReportOptions reads it, and the result is asserted Ok, or not Ok, before its fields or its
 * error text are looked at. Expected instants are written as UTC text and converted by Utc, so
 * they do not depend on the local zone. The tests whose outcome does depend on that zone hold a
 * ScopedTimeZone for Berlin until they end.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

#include "report/ReportOptions.h"
#include "tests/common/ScopedTimeZone.h"

namespace vx::report {
namespace {

// The program's name goes first, because an argument list starts with it and the parser must not
// take it for an option. The line is cut at spaces, so a value that holds a space cannot be passed
// this way and has to be appended to the list.
QStringList Args(const QString& line) {
  return (QStringLiteral("velmorixhc2 ") + line).split(u' ', Qt::SkipEmptyParts);
}

int64_t Utc(const char* iso) {
  return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch();
}

TEST(ReportOptions, APeriodOfDatesIsWholeLocalDays) {
  test::ScopedTimeZone tz("Europe/Berlin");
  struct TCase {
    const char* Line;
    const char* From;  // as UTC
    const char* To;
  };
  // A date given to --to includes that whole day, so the period ends at the next local midnight:
  // 2026-11-03 ends at 2026-11-04T00:00+01:00, which is 23:00Z on the 3rd. The same date at both
  // ends is therefore one full day and not an empty period. A time with an offset or Z is taken as
  // written, and one without is local: 08:00 in July is 06:00Z.
  const TCase cases[] = {
      {"--from 2026-11-01 --to 2026-11-03", "2026-10-31T23:00:00Z", "2026-11-03T23:00:00Z"},
      {"--from 2026-11-01 --to 2026-11-01", "2026-10-31T23:00:00Z", "2026-11-01T23:00:00Z"},
      // The day of the autumn change has 25 hours.
      {"--from 2026-10-25 --to 2026-10-25", "2026-10-24T22:00:00Z", "2026-10-25T23:00:00Z"},
      {"--from 2026-11-01T08:00:00+01:00 --to 2026-11-01T09:30Z", "2026-11-01T07:00:00Z",
       "2026-11-01T09:30:00Z"},
      {"--from 2026-07-01T08:00 --to 2026-07-01T09:00:00.500", "2026-07-01T06:00:00Z",
       "2026-07-01T07:00:00.500Z"},
  };
  for (const TCase& c : cases) {
    const auto r = ParseReportOptions(Args(
        QStringLiteral("--report a.log b.log.1.gz %1 --out r.pdf").arg(QLatin1String(c.Line))));
    ASSERT_TRUE(r.Ok()) << c.Line << ": " << r.Error().toStdString();
    EXPECT_EQ(*r->FromMs, Utc(c.From)) << c.Line;
    EXPECT_EQ(*r->ToMs, Utc(c.To)) << c.Line;
    // Both names after --report are log files; the list stops at the next option.
    ASSERT_EQ(r->Files.size(), 2u);
    EXPECT_EQ(r->Files[1], "b.log.1.gz");
    EXPECT_EQ(r->Format, TReportFormat::Pdf);
  }
}

TEST(ReportOptions, BandsAndTheWholeLog) {
  // The format follows the ending of the output name in either case, so R.CSV gives Csv. Without
  // --from and --to the period stays unset, which stands for the whole log.
  const auto r = ParseReportOptions(
      Args("--report a.log --band rh=40..60 --band t=-2.5.. --band dp=..12 --out R.CSV"));
  ASSERT_TRUE(r.Ok()) << r.Error().toStdString();
  EXPECT_FALSE(r->FromMs);
  EXPECT_FALSE(r->ToMs);
  EXPECT_EQ(r->Format, TReportFormat::Csv);
  ASSERT_EQ(r->Bands.size(), 3u);
  EXPECT_EQ(r->Bands[0].Quantity, TQuantity::Rh);
  EXPECT_EQ(r->Bands[0].Lower, 40);
  EXPECT_EQ(r->Bands[0].Upper, 60);
  EXPECT_EQ(r->Bands[1].Quantity, TQuantity::Temperature);
  EXPECT_EQ(r->Bands[1].Lower, -2.5);
  // An open side is held as NaN, which is unequal even to itself, so it needs isnan and not
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(r->Bands[1].Upper));
  EXPECT_EQ(r->Bands[2].Quantity, TQuantity::DewPoint);
  EXPECT_TRUE(std::isnan(r->Bands[2].Lower));
  EXPECT_EQ(r->Bands[2].Upper, 12);
}

TEST(ReportOptions, RefusedWithTheBadWordNamed) {
  struct TCase {
    const char* Line;
    const char* Named;
  };
  // A wrong word must come back in quotes exactly as typed, so the user can find it: 2026-02-30
  // has the form of a date but is no day, and a reversed period names its end. Where something is
  // missing there is no word to quote, and the message names the option or the log file instead.
  const TCase cases[] = {
      {"--report a.log --from 2026-02-30 --out r.pdf", "\"2026-02-30\""},
      {"--report a.log --from 2026-11-01 --to yesterday --out r.pdf", "\"yesterday\""},
      {"--report a.log --from 2026-11-01T25:00 --out r.pdf", "\"2026-11-01T25:00\""},
      {"--report a.log --from 2026-11-03 --to 2026-11-01 --out r.pdf", "\"2026-11-01\""},
      {"--report a.log --band rh=60..40 --out r.pdf", "\"rh=60..40\""},
      {"--report a.log --band x=1..2 --out r.pdf", "\"x=1..2\""},
      {"--report a.log --band rh=.. --out r.pdf", "\"rh=..\""},
      {"--report a.log --band rh=40-60 --out r.pdf", "\"rh=40-60\""},
      {"--report a.log --band t=1,5..3 --out r.pdf", "\"t=1,5..3\""},
      {"--report a.log --out r.txt", "\"r.txt\""},
      {"--report a.log", "--out"},
      {"--report --out r.pdf", "log file"},
      {"--report a.log --out r.pdf --from", "--from"},
      {"--report a.log --port /dev/ttyUSB0 --out r.pdf", "\"--port\""},
      {"--report a.log --out r.pdf --probe-id", "--probe-id needs a value"},
  };
  for (const TCase& c : cases) {
    const auto r = ParseReportOptions(Args(QLatin1String(c.Line)));
    ASSERT_FALSE(r.Ok()) << c.Line;
    EXPECT_TRUE(r.Error().contains(QLatin1String(c.Named)))
        << c.Line << ": " << r.Error().toStdString();
  }
}

TEST(ReportOptions, WhatWasMeasuredIsNamedOrNot) {
  QStringList args = Args("--report a.log --out r.pdf");
  const auto none = ParseReportOptions(args);
  ASSERT_TRUE(none.Ok()) << none.Error().toStdString();
  EXPECT_TRUE(none->Labels.Empty());
  // These are appended as whole entries, since Args would cut "Loan 14, room 2" into four words.
  args << QStringLiteral("--title") << QStringLiteral("Loan 14, room 2")
       << QStringLiteral("--location") << QStringLiteral("Gallery 3") << QStringLiteral("--object")
       << QStringLiteral("--panel--") << QStringLiteral("--probe-id") << QStringLiteral("HC2-0042");
  const auto named = ParseReportOptions(args);
  ASSERT_TRUE(named.Ok()) << named.Error().toStdString();
  EXPECT_EQ(named->Labels.Title, QStringLiteral("Loan 14, room 2"));
  EXPECT_EQ(named->Labels.Location, QStringLiteral("Gallery 3"));
  EXPECT_EQ(named->Labels.Object, QStringLiteral("--panel--"));  // a value, not an option
  EXPECT_EQ(named->Labels.ProbeId, QStringLiteral("HC2-0042"));
  // The words after the label options must not be collected as further log files.
  EXPECT_EQ(named->Files.size(), 1u);
}

// The same instant as start and end, however it is written, is refused when the options are
// read, with both words named.
TEST(ReportOptions, AnEmptyPeriodIsRefusedNamingBothEnds) {
  test::ScopedTimeZone tz("Europe/Berlin");
  struct TCase {
    const char* From;
    const char* To;
  };
  // Each pair is one instant. 08:00+01:00 is 07:00Z, .500 and .5 are the same fraction, and the
  // date 2026-11-02 as a start is local midnight, 23:00Z the day before.
  for (const TCase& c : {TCase{"2026-11-01T08:00", "2026-11-01T08:00"},
                         TCase{"2026-11-01T08:00:00+01:00", "2026-11-01T07:00Z"},
                         TCase{"2026-11-01T08:00:00.500", "2026-11-01T08:00:00.5"},
                         TCase{"2026-11-02", "2026-11-01T23:00Z"}}) {
    const auto r =
        ParseReportOptions(Args(QStringLiteral("--report a.log --from %1 --to %2 --out r.pdf")
                                    .arg(QLatin1String(c.From), QLatin1String(c.To))));
    ASSERT_FALSE(r.Ok()) << c.From << " " << c.To;
    EXPECT_TRUE(r.Error().contains(QStringLiteral("\"%1\"").arg(QLatin1String(c.From))) &&
                r.Error().contains(QStringLiteral("\"%1\"").arg(QLatin1String(c.To))))
        << r.Error().toStdString();
  }
}

// A local time summer time skips does not exist, and the report says so; one in the hour that
// winter time repeats is read as its first pass for --from, its second for --to, and said; an
// offset chooses.
TEST(ReportOptions, LocalTimesAtTheSummerTimeChanges) {
  test::ScopedTimeZone tz("Europe/Berlin");
  // On this day Berlin clocks jump from 02:00 to 03:00, so 02:30 is never shown.
  const auto r = ParseReportOptions(Args("--report a.log --from 2026-03-29T02:30 --out r.pdf"));
  ASSERT_FALSE(r.Ok());
  EXPECT_TRUE(r.Error().contains(QLatin1String("\"2026-03-29T02:30\" does not exist")))
      << r.Error().toStdString();
  struct TCase {
    const char* Line;
    const char* From;  // UTC
    const char* To;
    const char* Said;  // empty: nothing
  };
  // On 25 October the hour from 02:00 runs twice, first at +02:00 and then at +01:00. Without
  // offsets 02:30 is 00:30Z and 02:45 is 01:45Z, so the period takes the widest reading, 75
  // minutes and not 15. Written offsets, or times outside that hour, leave no doubt and so give no
  // note.
  for (const TCase& c : {
           TCase{"--from 2026-10-25T02:30 --to 2026-10-25T02:45", "2026-10-25T00:30:00Z",
                 "2026-10-25T01:45:00Z", "first pass (2026-10-25T02:30+02:00)"},
           TCase{"--from 2026-10-25T02:30+01:00 --to 2026-10-25T02:45+01:00",
                 "2026-10-25T01:30:00Z", "2026-10-25T01:45:00Z", ""},
           TCase{"--from 2026-10-25T01:30 --to 2026-10-25T03:30", "2026-10-24T23:30:00Z",
                 "2026-10-25T02:30:00Z", ""},
       }) {
    const auto o = ParseReportOptions(
        Args(QStringLiteral("--report a.log %1 --out r.pdf").arg(QLatin1String(c.Line))));
    ASSERT_TRUE(o.Ok()) << c.Line << ": " << o.Error().toStdString();
    EXPECT_EQ(*o->FromMs, Utc(c.From)) << c.Line;
    EXPECT_EQ(*o->ToMs, Utc(c.To)) << c.Line;
    if (*c.Said == 0) {
      EXPECT_TRUE(o->Notes.isEmpty()) << c.Line << ": " << o->Notes.join(u'|').toStdString();
    } else {
      // One note for each doubtful end, --from before --to. The first also shows how to write the
      // other pass.
      ASSERT_EQ(o->Notes.size(), 2) << c.Line;
      EXPECT_TRUE(o->Notes[0].contains(QLatin1String(c.Said))) << o->Notes[0].toStdString();
      EXPECT_TRUE(o->Notes[0].contains(QLatin1String("write 2026-10-25T02:30+01:00")))
          << o->Notes[0].toStdString();
      EXPECT_TRUE(o->Notes[1].contains(QLatin1String("second pass (2026-10-25T02:45+01:00)")))
          << o->Notes[1].toStdString();
    }
  }
}

TEST(ReportOptions, AsksForReport) {
  EXPECT_TRUE(AsksForReport(Args("--report a.log --out r.pdf")));
  EXPECT_FALSE(AsksForReport(Args("--headless")));
  // The first entry is skipped, so a program that is itself called --report does not ask for a
  // report.
  EXPECT_FALSE(AsksForReport(QStringList{QStringLiteral("--report")}));  // the program's name
}

}  // namespace
}  // namespace vx::report

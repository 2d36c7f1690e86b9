#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <string>

#include "report/CsvReport.h"
#include "report/PdfReport.h"
#include "report/Report.h"
#include "tests/common/ScopedTimeZone.h"
#include "tests/export/FileSizeLimit.h"
#include "tests/logread/LogFiles.h"

namespace vx::report {
namespace {

namespace fs = std::filesystem;
using logread::testing::Header;
using logread::testing::Line;
using logread::testing::WriteFile;

// The zone is named here rather than taken from the process, so the instants stay the same
// wherever the tests run. In December the offset is +01:00: midnight of 2026-12-01 is 23:00 UTC
// the day before.
int64_t Berlin(int y, int mo, int d, int h = 0, int mi = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch();
}

// The text of a PDF as pdftotext reads it, its pages split at form feeds.
QString PdfText(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  // waitForFinished is also false when the program could not be started. The sentence returned
  // then holds none of the expected figures, so the caller's check fails and prints it.
  if (!p.waitForFinished(60'000) || p.exitCode() != 0) return QStringLiteral("pdftotext failed");
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A CSV row without the preservation columns appended at its end.
QString BeforePreservation(const QString& row, const QString& header) {
  const auto appended =
      static_cast<int>(header.mid(header.indexOf(QLatin1String(",twpi_years"))).count(u','));
  return row.section(u',', 0, -appended - 1);
}

// GoogleTest builds a new fixture for each test, so the folder, the log and the collected messages
// are not shared between tests.
class ReportTest : public ::testing::Test {
 protected:
  // 2026-12-01, Berlin: a poll every 500 ms from 00:00 to 24:00 but for a pause from 03:00 to
  // 04:00; rh 45 but 70 from 12:00 for ten minutes, t 20, dp 8.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    std::string text = Header();
    // Two polls a second for 24 hours would be 172800; the pause takes out 7200, which leaves the
    // 165600 polls the tests expect. The end is exclusive, so no poll falls on the next day.
    for (int64_t t = Berlin(2026, 12, 1); t < Berlin(2026, 12, 2); t += 500) {
      if (t >= Berlin(2026, 12, 1, 3) && t < Berlin(2026, 12, 1, 4)) continue;
      const bool out = t >= Berlin(2026, 12, 1, 12) && t < Berlin(2026, 12, 1, 12, 10);
      text += Line(t, out ? 70 : 45, 20, 8);
    }
    WriteFile(Path("session.log"), text);
    // Puts the index cache into the temporary folder too, which QTemporaryDir removes at the end
    // of the test, so nothing cached passes from one test to the next.
    open_.Index.CacheDir = Path("cache");
  }
  fs::path Path(const char* name) const { return fs::path(dir_.path().toStdString()) / name; }
  QString Out(const char* name) const { return QString::fromStdString(Path(name).string()); }
  TReportOptions Options(const char* out) const {
    TReportOptions o;
    o.Files = {Path("session.log")};
    // With this band rh 45 is inside and the ten minutes at 70 are above; nothing is below.
    o.Bands = {TBand{TQuantity::Rh, 40, 60}};
    o.Out = Out(out);
    // These options do not pass through ParseReportOptions, so the format has to be set here. The
    // match is case-sensitive: "r.csv" gives Csv, any other ending Pdf.
    o.Format = QString::fromLatin1(out).endsWith(QLatin1String(".csv")) ? TReportFormat::Csv
                                                                        : TReportFormat::Pdf;
    return o;
  }
  // Messages are appended without their severity and without a separator. A test that runs more
  // than one report has to clear said_ in between.
  int Run(const TReportOptions& o) {
    return RunReport(
        o, QStringLiteral("9.8.7"), [this](TSeverity, const QString& text) { said_ += text; },
        open_);
  }

  // Declared first so that the zone is set before the other members are built and is given back
  // only after they are gone.
  test::ScopedTimeZone tz_{"Europe/Berlin"};
  QTemporaryDir dir_;
  logread::TOpenOptions open_;
  QString said_;
};

TEST_F(ReportTest, ThePdfHoldsTheFiguresAsText) {
  ASSERT_EQ(Run(Options("r.pdf")), 0) << said_.toStdString();
  const QString text = PdfText(Out("r.pdf"));
  const QString squeezed = text.simplified();
  for (const char* expected : {
           "Period: 2026-12-01 to 2026-12-01",
           "Europe/Berlin",
           "9.8.7 on 20",  // the time made, with its offset: below
           "session.log",
           // rh: 45 but 70 at 12:00 for ten minutes; measured 23 of 24 hours.
           "70.0 2026-12-01 12:00:00",
           "23.0 95.8 %",
           // 600 s above of 82800 s measured: 0.7 %; inside 99.3 %.
           "99.3 %",
           "0.7 %",
           "2026-12-01 03:00:00.0 2026-12-01 04:00:00.0 1 h 00 min",
           "2026-12-01 12:00:00.0 2026-12-01 12:10:00.0 10 min 0 s highest 70.0 %",
           "165600 polls in the period, 0 of them empty",
           "Page 1 of 3",  // the figures, the preservation page, the days
           "Page 3 of 3",
           "2026-12-01 24.0 95.8 % 45.0",
       }) {
    EXPECT_TRUE(squeezed.contains(QLatin1String(expected))) << expected << "\n"
                                                            << text.toStdString();
  }
}

TEST_F(ReportTest, TheTimeMadeCarriesItsOffset) {
  ASSERT_EQ(Run(Options("r.pdf")), 0) << said_.toStdString();
  const QString text = PdfText(Out("r.pdf"));
  // The time differs from run to run, so only its form is checked: date, time to the second and a
  // signed offset such as +01:00. The pattern runs on the text as laid out, so the phrase must
  // stand on one line with single spaces.
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral("Made by VelmorixHC2 9\\.8\\.7 on "
                                 "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d"))
                  .match(text)
                  .hasMatch())
      << text.toStdString();
}

TEST_F(ReportTest, NumbersTakeTheLocalesSeparatorAndThePageItsPaper) {
  // Gathered once and written twice, so the two PDFs differ in nothing but the locale given to
  // WritePdf.
  auto content = GatherReport(Options("r.pdf"), 400, open_);
  ASSERT_TRUE(content.Ok()) << content.Error().toStdString();
  ASSERT_TRUE(WritePdf(*content, Out("de.pdf"), QLocale(QLocale::German, QLocale::Germany)).Ok());
  const QString de = PdfText(Out("de.pdf")).simplified();
  EXPECT_TRUE(de.contains(QLatin1String("99,3 %"))) << de.toStdString();
  // The decimal comma comes from the locale, but the date next to it keeps its ISO form.
  EXPECT_TRUE(de.contains(QLatin1String("70,0 2026-12-01 12:00:00"))) << de.toStdString();

  // The country decides the paper, not the language: French in Canada gets Letter, while English
  // in the United Kingdom gets A4.
  EXPECT_EQ(PageSizeFor(QLocale(QLocale::English, QLocale::UnitedStates)), QPageSize::Letter);
  EXPECT_EQ(PageSizeFor(QLocale(QLocale::French, QLocale::Canada)), QPageSize::Letter);
  EXPECT_EQ(PageSizeFor(QLocale(QLocale::German, QLocale::Germany)), QPageSize::A4);
  EXPECT_EQ(PageSizeFor(QLocale(QLocale::English, QLocale::UnitedKingdom)), QPageSize::A4);
  ASSERT_TRUE(
      WritePdf(*content, Out("us.pdf"), QLocale(QLocale::English, QLocale::UnitedStates)).Ok());
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {Out("us.pdf")});
  ASSERT_TRUE(info.waitForFinished(60'000));
  // Letter is 8.5 by 11 inches; at 72 points to the inch that is 612 by 792.
  EXPECT_TRUE(
      QString::fromUtf8(info.readAllStandardOutput()).contains(QLatin1String("612 x 792 pts")));
}

TEST_F(ReportTest, TheCsvHasADayRowAndATotalsRow) {
  ASSERT_EQ(Run(Options("r.csv")), 0) << said_.toStdString();
  QFile f(Out("r.csv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(
      QLatin1String("day,start,end,hours,polls,empty_polls,measured_percent,rh_min")));
  EXPECT_EQ(lines[1].left(lines[1].indexOf(QLatin1String(",45.00"))),
            QStringLiteral("2026-12-01,2026-12-01T00:00:00.000+01:00,2026-12-02T00:00:00.000+01:00,"
                           "24.0000,165600,0,95.8"));
  EXPECT_TRUE(
      lines[1].contains(QLatin1String(",45.00,45.18,70.00,20.00,20.00,20.00,8.00,8.00,8.00,")))
      << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith(QLatin1String("total,"))) << lines[2].toStdString();
  EXPECT_TRUE(
      BeforePreservation(lines[1], lines[0]).endsWith(QLatin1String(",99.3,0.0,0.7,,,,,,,,,,,,")))
      << lines[1].toStdString();
  // rh: 1200 polls of 70 among 165600, the rest 45: sd = 25 * sqrt(p * (1 - p)).
  const double p = 1200.0 / 165600.0;
  const QString sd = QString::number(25 * std::sqrt(p * (1 - p)), 'f', 3);
  EXPECT_TRUE(lines[2].contains(QStringLiteral(",22.8333,0.0000,0.1667,99.3,0.0,0.7,%1,"
                                               "2026-12-01T00:00:00.000+01:00,"
                                               "2026-12-01T12:00:00.000+01:00,23.0000,0.000,")
                                    .arg(sd)))
      << lines[2].toStdString();
}

TEST_F(ReportTest, RefusedWithNoFileWritten) {
  WriteFile(Path("foreign.txt"), "hello\n");
  struct TCase {
    const char* What;
    TReportOptions Options;
    const char* Named;
  };
  TReportOptions empty = Options("r.pdf");
  empty.FromMs = Berlin(2026, 12, 5);
  empty.ToMs = Berlin(2026, 12, 6);
  TReportOptions gapOnly = Options("r.pdf");  // inside the pause
  gapOnly.FromMs = Berlin(2026, 12, 1, 3, 10);
  gapOnly.ToMs = Berlin(2026, 12, 1, 3, 20);
  TReportOptions foreign = Options("r.pdf");
  // The good log stays in the list, so this shows that one foreign file is enough to refuse the
  // whole report.
  foreign.Files.push_back(Path("foreign.txt"));
  TReportOptions missing = Options("r.pdf");
  missing.Files = {Path("nothing.log")};
  TReportOptions unwritable = Options("r.pdf");
  unwritable.Out = Out("no-such-folder/r.pdf");
  // A named pipe without a writer: refused at once, not waited on.
  ASSERT_EQ(::mkfifo(Path("pipe.log").c_str(), 0600), 0);
  TReportOptions pipe = Options("r.pdf");
  pipe.Files = {Path("pipe.log")};
  for (const TCase& c :
       {TCase{"after the log", empty, "no poll"}, TCase{"in a pause", gapOnly, "no poll"},
        TCase{"foreign", foreign, "foreign.txt"}, TCase{"missing", missing, "nothing.log"},
        TCase{"unwritable", unwritable, "no-such-folder"}, TCase{"pipe", pipe, "pipe.log"}}) {
    // Without this the "no poll" of the first case would still be there to satisfy the second.
    said_.clear();
    EXPECT_EQ(Run(c.Options), 2) << c.What;
    EXPECT_TRUE(said_.contains(QLatin1String(c.Named))) << c.What << ": " << said_.toStdString();
    EXPECT_FALSE(fs::exists(Path("r.pdf"))) << c.What;
  }
}

// --out that is one of the logs read, by any name, is refused before anything is read or
// written: the log stays as it was.
TEST_F(ReportTest, TheOutputIsNeverALogBeingRead) {
  WriteFile(Path("session.log.1"),
            Header() + logread::testing::Line(Berlin(2026, 11, 30), 45, 20, 8));
  fs::create_hard_link(Path("session.log"), Path("hard.csv"));
  fs::create_symlink(Path("session.log"), Path("soft.csv"));
  const std::string before = [&] {
    QFile f(Out("session.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }();
  ASSERT_FALSE(before.empty());
  struct TCase {
    const char* What;
    QString Out;
    const char* Named;
  };
  for (const TCase& c : {
           TCase{"the log itself", Out("session.log"), "session.log"},
           TCase{"another spelling",
                 QString::fromStdString((Path("cache") / ".." / "session.log").string()),
                 "session.log"},
           TCase{"a hard link", Out("hard.csv"), "hard.csv"},
           TCase{"a symbolic link", Out("soft.csv"), "soft.csv"},
           TCase{"a rotation", Out("session.log.1"), "session.log.1"},
       }) {
    fs::create_directories(Path("cache"));
    said_.clear();
    TReportOptions o = Options("r.csv");
    o.Out = c.Out;
    EXPECT_EQ(Run(o), 2) << c.What;
    EXPECT_TRUE(said_.contains(QLatin1String(c.Named)) && said_.contains(QLatin1String("reads")))
        << c.What << ": " << said_.toStdString();
    QFile f(Out("session.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), before) << c.What;
  }
  EXPECT_FALSE(fs::exists(Path("r.csv")));
}

// A disk that fills up while the report is written (the file size limit stands in for it): the
// report fails, names the file and why, and the earlier file of that name stays.
TEST_F(ReportTest, AShortWriteFailsTheReportAndKeepsTheEarlierFile) {
  for (const char* name : {"r.csv", "r.pdf"}) {
    said_.clear();
    ASSERT_EQ(Run(Options(name)), 0) << said_.toStdString();  // the index is in the cache now
    WriteFile(Path(name), "earlier\n");
    int status = 0;
    {
      const FileSizeLimit limit(300);  // the CSV has some 900 bytes, the PDF many more
      status = Run(Options(name));
    }
    EXPECT_EQ(status, 2) << name;
    EXPECT_TRUE(said_.contains(Out(name))) << name << ": " << said_.toStdString();
    EXPECT_TRUE(said_.contains(QLatin1String("too large"), Qt::CaseInsensitive))
        << name << ": " << said_.toStdString();
    QFile f(Out(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "earlier\n") << name;
  }
}

QString CsvOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A second file that overlaps the log (a copy kept beside it, a rotation kept twice): its polls
// of the same instants count once, and the report says how many were held twice and how many
// of those differed; a hard link to the log is the same file and read once.
TEST_F(ReportTest, APollHeldByTwoFilesCountsOnceAndIsSaid) {
  std::string text = Header();
  // 11:59:57.5 to 12:00:02: four polls the log holds as well (one with another value), then
  // four of its own.
  for (int64_t t = Berlin(2026, 12, 2) - 2'500; t < Berlin(2026, 12, 2) + 2'000; t += 500) {
    const bool other = t == Berlin(2026, 12, 2) - 1'000;
    text += Line(t, other ? 50 : 45, 20, 8);
  }
  WriteFile(Path("copy.log"), text);
  fs::create_hard_link(Path("session.log"), Path("link.log"));
  TReportOptions o = Options("r.csv");
  o.Files = {Path("session.log"), Path("link.log"), Path("copy.log")};
  ASSERT_EQ(Run(o), 0) << said_.toStdString();
  const QString csv = CsvOf(Out("r.csv"));
  // 165600 polls of the log, and the four of copy.log after its last.
  EXPECT_TRUE(csv.contains(QLatin1String("\ntotal,"))) << csv.toStdString();
  EXPECT_TRUE(csv.contains(QLatin1String(",165604,"))) << csv.toStdString();
  EXPECT_TRUE(csv.contains(QLatin1String("\nmerged_polls,5\nconflicting_polls,1\n")))
      << csv.toStdString();

  o.Out = Out("r.pdf");
  o.Format = TReportFormat::Pdf;
  ASSERT_EQ(Run(o), 0) << said_.toStdString();
  EXPECT_TRUE(PdfText(Out("r.pdf"))
                  .simplified()
                  .contains(QLatin1String(
                      "Counted once: 5 polls held by more than one")))  // "ﬁle": a ligature
      << PdfText(Out("r.pdf")).left(1500).toStdString();
}

// The first page of a PDF as one line of text, ligatures ("ff") spelt out.
QString FirstPage(const QString& path) {
  return PdfText(path)
      .section(u'\f', 0, 0)
      .simplified()
      .replace(QChar(0xFB00), QLatin1String("ff"))
      .replace(QChar(0xFB01), QLatin1String("fi"));
}

// Lines that could not be read are not in the figures, and the report says so: which file and
// how many, on the first page and in the CSV.
TEST_F(ReportTest, WhatCouldNotBeReadIsNamedWithItsCount) {
  std::string text = Header();
  for (int64_t t = Berlin(2026, 11, 30); t < Berlin(2026, 11, 30, 1); t += 500)
    text += logread::testing::Line(t, 45, 20, 8);
  std::string damaged = text;
  damaged.insert(damaged.find('\n', 5000) + 1, "not a poll\n");
  damaged.insert(damaged.find('\n', 9000) + 1, "2026-11-30T00:00:99.000+01:00,1,2,3\n");
  damaged += "2026-11-30T01:00:00.0";  // cut off while written
  WriteFile(Path("damaged.log"), damaged);
  // A .gz whose end is lost: its last line stops in the middle.
  logread::testing::WriteGz(Path("whole.log.gz"), text);
  {
    QFile gz(Out("whole.log.gz"));
    ASSERT_TRUE(gz.open(QIODevice::ReadOnly));
    const QByteArray bytes = gz.readAll();
    QFile cut(Out("cut.log.gz"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() * 2 / 3));
  }
  struct TCase {
    const char* File;
    const char* Page;  // on the first page
    const char* Csv;   // rows of the CSV
  };
  for (const TCase& c : {
           TCase{"damaged.log", "damaged.log: lines 2 unreadable, 1 cut off",
                 "unreadable_lines,2,*damaged.log\ncut_off_lines,1,*damaged.log\n"},
           TCase{"cut.log.gz", "cut.log.gz: lines 1 cut off", "cut_off_lines,1,*cut.log.gz\n"},
       }) {
    TReportOptions o = Options("r.pdf");
    o.Files = {Path(c.File)};
    // Each form read without an index: what the first reading counts.
    open_.Index.CacheDir.clear();
    said_.clear();
    ASSERT_EQ(Run(o), 0) << said_.toStdString();
    const QString page = FirstPage(Out("r.pdf"));
    EXPECT_TRUE(page.contains(QStringLiteral("Not read: ")) && page.contains(QLatin1String(c.Page)))
        << c.File << ": " << page.left(600).toStdString();
    o.Out = Out("r.csv");
    o.Format = TReportFormat::Csv;
    ASSERT_EQ(Run(o), 0) << said_.toStdString();
    const QString csv = CsvOf(Out("r.csv"));
    const QString rows = csv.mid(csv.indexOf(QLatin1String("\ntotal,")) + 1).section(u'\n', 1);
    EXPECT_EQ(rows, QString::fromLatin1(c.Csv).replace(u'*', dir_.path() + u'/'))
        << c.File << ":\n"
        << csv.toStdString();
  }
  // A whole file says nothing of the kind.
  TReportOptions whole = Options("r.csv");
  whole.Files = {Path("whole.log.gz")};
  ASSERT_EQ(Run(whole), 0) << said_.toStdString();
  EXPECT_FALSE(CsvOf(Out("r.csv")).contains(QLatin1String("_lines,")));
}

// A poll a year or more from all others (a clock not yet set, a bad clock) stays out of the
// default period, is named on the first page and in the CSV, and counts when --from and --to
// include it. The report of an hour stays a report of an hour.
TEST_F(ReportTest, APollFarFromAllOthersIsLeftOutAndNamed) {
  std::string hour;
  for (int64_t t = Berlin(2026, 12, 1, 10); t < Berlin(2026, 12, 1, 11); t += 500)
    hour += logread::testing::Line(t, 45, 20, 8);
  struct TCase {
    const char* What;
    const char* Stray;  // the line, its offset +01:00
    const char* Local;  // as the page says it
    const char* Iso;
    int64_t AllFrom, AllTo;  // a period that holds it
  };
  for (const TCase& c : {
           TCase{"9999", "9999-12-31T12:00:00.000+01:00,45,20,8\n", "9999-12-31 12:00:00",
                 "9999-12-31T12:00:00.000+01:00", Berlin(2026, 12, 1), Berlin(10000, 1, 1)},
           TCase{"1970", "1970-01-01T01:00:05.000+01:00,45,20,8\n", "1970-01-01 01:00:05",
                 "1970-01-01T01:00:05.000+01:00", Berlin(1970, 1, 1), Berlin(2026, 12, 2)},
       }) {
    std::string text = Header() + hour;
    const size_t middle = text.find('\n', text.size() / 2) + 1;
    text.insert(middle, c.Stray);
    const fs::path log = Path(c.What);
    WriteFile(log, text);
    open_.Index.CacheDir.clear();  // the two logs differ only past their first 64 KiB
    TReportOptions o = Options("r.csv");
    o.Files = {log};
    ASSERT_EQ(Run(o), 0) << said_.toStdString();
    const QStringList rows = CsvOf(Out("r.csv")).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4) << c.What << "\n" << rows.join(u'\n').toStdString();
    EXPECT_TRUE(
        rows[1].startsWith(QLatin1String("2026-12-01,2026-12-01T10:00:00.000+01:00,"
                                         "2026-12-01T11:00:00.000+01:00,1.0000,7200,")))
        << rows[1].toStdString();
    EXPECT_TRUE(
        rows[2].startsWith(QLatin1String("total,2026-12-01T10:00:00.000+01:00,"
                                         "2026-12-01T11:00:00.000+01:00,1.0000,7200,")))
        << rows[2].toStdString();
    EXPECT_EQ(rows[3], QStringLiteral("left_out_polls,1,%1,%1").arg(QLatin1String(c.Iso)));

    o.Out = Out("r.pdf");
    o.Format = TReportFormat::Pdf;
    ASSERT_EQ(Run(o), 0) << said_.toStdString();
    const QString text2 = PdfText(Out("r.pdf"));
    EXPECT_EQ(text2.count(u'\f'), 3) << c.What;  // the first page, the Preservation page, the days
    EXPECT_TRUE(FirstPage(Out("r.pdf"))
                    .contains(QStringLiteral("Left out: 1 poll at %1").arg(QLatin1String(c.Local))))
        << FirstPage(Out("r.pdf")).left(800).toStdString();

    // A period that holds it: it counts as any poll, and the days between are one row.
    TReportOptions all = Options("r.csv");
    all.Files = {log};
    all.FromMs = c.AllFrom;
    all.ToMs = c.AllTo;
    ASSERT_EQ(Run(all), 0) << said_.toStdString();
    const QString csv = CsvOf(Out("r.csv"));
    EXPECT_TRUE(csv.contains(QLatin1String(",7201,"))) << csv.toStdString();
    EXPECT_EQ(csv.count(QLatin1String("\nno polls,")), 1) << csv.toStdString();
    EXPECT_FALSE(csv.contains(QLatin1String("\nleft_out_polls,"))) << csv.toStdString();
    EXPECT_LT(csv.size(), 3000);
  }
}

// Without --from and --to the period ends after the last poll's 500 ms but not past its day:
// a log that ends at 23:59:59.800 has no row for the next day, and its hours are whole.
TEST_F(ReportTest, TheLastPollsHalfSecondStaysInItsDay) {
  std::string text = Header();
  for (int64_t t = Berlin(2026, 12, 1, 23, 59) + 800; t < Berlin(2026, 12, 2); t += 500)
    text += logread::testing::Line(t, 45, 20, 8);
  WriteFile(Path("late.log"), text);
  TReportOptions o = Options("r.csv");
  o.Files = {Path("late.log")};
  ASSERT_EQ(Run(o), 0) << said_.toStdString();
  const QStringList rows = CsvOf(Out("r.csv")).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 3) << rows.join(u'\n').toStdString();
  EXPECT_TRUE(
      rows[1].startsWith(QLatin1String("2026-12-01,2026-12-01T23:59:00.800+01:00,"
                                       "2026-12-02T00:00:00.000+01:00,0.0164,119,")))
      << rows[1].toStdString();
  EXPECT_TRUE(
      rows[2].startsWith(QLatin1String("total,2026-12-01T23:59:00.800+01:00,"
                                       "2026-12-02T00:00:00.000+01:00,0.0164,119,")))
      << rows[2].toStdString();
}

// A length is rounded to the unit shown, never cut.
TEST(ReportLengthText, RoundsToTheUnitShown) {
  struct TCase {
    int64_t Ms;
    const char* Text;
  };
  for (const TCase& c : {TCase{0, "0 s"}, TCase{499, "0 s"}, TCase{500, "1 s"},
                         TCase{14'962, "15 s"}, TCase{59'499, "59 s"}, TCase{59'500, "1 min 0 s"},
                         TCase{270'400, "4 min 30 s"}, TCase{3'599'499, "59 min 59 s"},
                         TCase{3'599'500, "1 h 00 min"}, TCase{7'679'940, "2 h 08 min"},
                         TCase{7'649'999, "2 h 07 min"}, TCase{90'000'000, "25 h 00 min"}}) {
    EXPECT_EQ(LengthText(c.Ms), QString::fromLatin1(c.Text)) << c.Ms;
  }
}

// A figure that rounds to zero is written without a sign.
TEST(ReportCsv, AFigureThatRoundsToZeroHasNoSign) {
  const QTimeZone zone("Europe/Berlin");
  const int64_t from = Berlin(2026, 12, 1, 10);
  TStatistics s(from, from + 2000, {}, zone);
  const double dps[] = {-0.004, -0.002, 0.0005, -0.003};
  for (int i = 0; i < 4; ++i) {
    logread::TPoll p;
    p.InstantMs = from + 500 * i;
    p.Value[0] = 50;
    p.Value[1] = -0.0049;
    p.Value[2] = dps[i];
    s.Add(p);
  }
  TReportContent c;
  c.Zone = zone;
  c.Stats = s.Finish();
  const QString csv = CsvText(c);
  EXPECT_FALSE(csv.contains(QLatin1String("-0.0"))) << csv.toStdString();
  EXPECT_TRUE(csv.contains(QLatin1String(",0.00,0.00,0.00,0.00,0.00,0.00,"))) << csv.toStdString();
}

}  // namespace
}  // namespace vx::report

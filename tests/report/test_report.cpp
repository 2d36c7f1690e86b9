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
#include "tests/logread/LogFiles.h"

namespace vx::report {
namespace {

namespace fs = std::filesystem;
using logread::testing::Header;
using logread::testing::Line;
using logread::testing::WriteFile;

int64_t Berlin(int y, int mo, int d, int h = 0, int mi = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch();
}

// The text of a PDF as pdftotext reads it, its pages split at form feeds.
QString PdfText(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  if (!p.waitForFinished(60'000) || p.exitCode() != 0) return QStringLiteral("pdftotext failed");
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A CSV row without the preservation columns appended at its end.
QString BeforePreservation(const QString& row, const QString& header) {
  const auto appended =
      static_cast<int>(header.mid(header.indexOf(QLatin1String(",twpi_years"))).count(u','));
  return row.section(u',', 0, -appended - 1);
}

class ReportTest : public ::testing::Test {
 protected:
  // 2026-12-01, Berlin: a poll every 500 ms from 00:00 to 24:00 but for a pause from 03:00 to
  // 04:00; rh 45 but 70 from 12:00 for ten minutes, t 20, dp 8.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    std::string text = Header();
    for (int64_t t = Berlin(2026, 12, 1); t < Berlin(2026, 12, 2); t += 500) {
      if (t >= Berlin(2026, 12, 1, 3) && t < Berlin(2026, 12, 1, 4)) continue;
      const bool out = t >= Berlin(2026, 12, 1, 12) && t < Berlin(2026, 12, 1, 12, 10);
      text += Line(t, out ? 70 : 45, 20, 8);
    }
    WriteFile(Path("session.log"), text);
    open_.Index.CacheDir = Path("cache");
  }
  fs::path Path(const char* name) const { return fs::path(dir_.path().toStdString()) / name; }
  QString Out(const char* name) const { return QString::fromStdString(Path(name).string()); }
  TReportOptions Options(const char* out) const {
    TReportOptions o;
    o.Files = {Path("session.log")};
    o.Bands = {TBand{TQuantity::Rh, 40, 60}};
    o.Out = Out(out);
    o.Format = QString::fromLatin1(out).endsWith(QLatin1String(".csv")) ? TReportFormat::Csv
                                                                        : TReportFormat::Pdf;
    return o;
  }
  int Run(const TReportOptions& o) {
    return RunReport(
        o, QStringLiteral("9.8.7"), [this](TSeverity, const QString& text) { said_ += text; },
        open_);
  }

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
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral("Made by VelmorixHC2 9\\.8\\.7 on "
                                 "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d"))
                  .match(text)
                  .hasMatch())
      << text.toStdString();
}

TEST_F(ReportTest, NumbersTakeTheLocalesSeparatorAndThePageItsPaper) {
  auto content = GatherReport(Options("r.pdf"), 400, open_);
  ASSERT_TRUE(content.Ok()) << content.Error().toStdString();
  ASSERT_TRUE(WritePdf(*content, Out("de.pdf"), QLocale(QLocale::German, QLocale::Germany)).Ok());
  const QString de = PdfText(Out("de.pdf")).simplified();
  EXPECT_TRUE(de.contains(QLatin1String("99,3 %"))) << de.toStdString();
  EXPECT_TRUE(de.contains(QLatin1String("70,0 2026-12-01 12:00:00"))) << de.toStdString();

  EXPECT_EQ(PageSizeFor(QLocale(QLocale::English, QLocale::UnitedStates)), QPageSize::Letter);
  EXPECT_EQ(PageSizeFor(QLocale(QLocale::French, QLocale::Canada)), QPageSize::Letter);
  EXPECT_EQ(PageSizeFor(QLocale(QLocale::German, QLocale::Germany)), QPageSize::A4);
  EXPECT_EQ(PageSizeFor(QLocale(QLocale::English, QLocale::UnitedKingdom)), QPageSize::A4);
  ASSERT_TRUE(
      WritePdf(*content, Out("us.pdf"), QLocale(QLocale::English, QLocale::UnitedStates)).Ok());
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {Out("us.pdf")});
  ASSERT_TRUE(info.waitForFinished(60'000));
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
    said_.clear();
    EXPECT_EQ(Run(c.Options), 2) << c.What;
    EXPECT_TRUE(said_.contains(QLatin1String(c.Named))) << c.What << ": " << said_.toStdString();
    EXPECT_FALSE(fs::exists(Path("r.pdf"))) << c.What;
  }
}

}  // namespace
}  // namespace vx::report

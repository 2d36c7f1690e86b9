/*
 * Checks the path from what a person types in the report dialog to a written report. Most tests
 * start from one valid input, change a few fields and pass it to ReportOptionsFromInput, which
 * gives either options or an error text. The dialog tests take the same input through SetInput and
 * accept(), then read back both the converted options and the raw input. The last test hands
 * converted options to StartReport and pumps events until its callback has spoken.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/ReportDialog.h"
#include "tests/logread/LogFiles.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFrom = 1'780'000'000'123;  // milliseconds that a seconds field cannot show
// One hour after kFrom, which makes 7,200 lines at the 500 ms spacing of the ReportJob log.
constexpr int64_t kTo = kFrom + 3'600'000;

// An input that passes as it stands, with no bounds and no labels, so a refusal comes from the
// field a test has changed.
TReportDialogInput Input() {
  TReportDialogInput in;
  in.FromMs = kFrom;
  in.ToMs = kTo;
  in.Out = QStringLiteral("/tmp/r.pdf");
  return in;
}

// The file to write is refused when it is a log the report reads, by device and inode.
TEST(ReportDialogInput, TheFileToWriteIsNoLogBeingRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fs::path log = fs::path(dir.path().toStdString()) / "session.csv";
  logread::testing::WriteFile(log, logread::testing::Header());
  // The second name leads to the same inode, so comparing paths alone would not find the clash.
  // The refusal has to name session.csv, the log being read, although copy.csv was typed.
  fs::create_hard_link(log, fs::path(dir.path().toStdString()) / "copy.csv");
  TReportDialogInput in = Input();
  in.Out = dir.filePath(QStringLiteral("copy.csv"));
  const auto refused = ReportOptionsFromInput(in, {log}, QLocale::c());
  ASSERT_FALSE(refused.Ok());
  EXPECT_TRUE(refused.Error().contains(QLatin1String("session.csv")))
      << refused.Error().toStdString();
  // Same folder and same suffix, but no log's inode: neither of those was the reason for the
  // refusal.
  in.Out = dir.filePath(QStringLiteral("report.csv"));
  EXPECT_TRUE(ReportOptionsFromInput(in, {log}, QLocale::c()).Ok());
}

// Under de_DE both "40,5" and "40.5" must give 40.5. An empty field becomes NaN, meaning no bound
// on that side, and equal bounds such as -3 and -3 are accepted.
TEST(ReportDialogInput, BoundsInTheUsersLocaleOrTheLogsNotation) {
  struct TCase {
    const char* Locale;
    const char* Lower;
    const char* Upper;
    double WantLower;
    double WantUpper;
  };
  for (const TCase& c :
       {TCase{"de_DE", "40,5", "60", 40.5, 60}, TCase{"de_DE", "40.5", "", 40.5, NAN},
        TCase{"en_US", "", "12.25", NAN, 12.25}, TCase{"en_US", "-3", "-3", -3, -3}}) {
    TReportDialogInput in = Input();
    // Index 2 is the dew point; 0 is humidity and 1 temperature. The other two stay empty and must
    // add no band.
    in.Lower[2] = QString::fromLatin1(c.Lower);
    in.Upper[2] = QString::fromLatin1(c.Upper);
    const auto options =
        ReportOptionsFromInput(in, {"a.log"}, QLocale(QString::fromLatin1(c.Locale)));
    ASSERT_TRUE(options) << c.Locale << " " << c.Lower << ".." << c.Upper;
    ASSERT_EQ(options->Bands.size(), 1U);
    const report::TBand& band = options->Bands[0];
    EXPECT_EQ(band.Quantity, report::TQuantity::DewPoint);
    // NaN is unequal even to itself, so EXPECT_EQ could not check a missing bound.
    if (std::isnan(c.WantLower))
      EXPECT_TRUE(std::isnan(band.Lower));
    else
      EXPECT_EQ(band.Lower, c.WantLower);
    if (std::isnan(c.WantUpper))
      EXPECT_TRUE(std::isnan(band.Upper));
    else
      EXPECT_EQ(band.Upper, c.WantUpper);
    EXPECT_EQ(*options->FromMs, kFrom);
    EXPECT_EQ(*options->ToMs, kTo);
  }
}

// Each change is applied to a fresh valid input. "1e999" is too large for a double and is refused,
// not taken as infinity; a range of zero length counts as ending before it begins; a file name of
// spaces counts as none.
TEST(ReportDialogInput, RefusedNamingTheField) {
  struct TCase {
    void (*Change)(TReportDialogInput&);
    const char* Said;
  };
  for (const TCase& c : {
           TCase{[](TReportDialogInput& in) { in.Lower[0] = QStringLiteral("forty"); },
                 "Humidity, lower bound: \"forty\""},
           TCase{[](TReportDialogInput& in) { in.Upper[1] = QStringLiteral("1e999"); },
                 "Temperature, upper bound"},
           TCase{[](TReportDialogInput& in) {
                   in.Lower[0] = QStringLiteral("60");
                   in.Upper[0] = QStringLiteral("40");
                 },
                 "Humidity: the lower bound 60 is above the upper bound 40"},
           TCase{[](TReportDialogInput& in) { in.ToMs = in.FromMs; }, "ends before it begins"},
           TCase{[](TReportDialogInput& in) { in.Out = QStringLiteral("  "); }, "Choose the file"},
           TCase{[](TReportDialogInput& in) { in.Out = QStringLiteral("r.txt"); },
                 "neither in .pdf nor in .csv"},
       }) {
    TReportDialogInput in = Input();
    c.Change(in);
    const auto options = ReportOptionsFromInput(in, {"a.log"}, QLocale::c());
    ASSERT_FALSE(options) << c.Said;
    EXPECT_TRUE(options.Error().contains(QString::fromUtf8(c.Said)))
        << options.Error().toStdString();
  }
}

// A name without a suffix gets .pdf added, and a known suffix is recognised in capitals too.
TEST(ReportDialogInput, TheFormatFollowsTheFileName) {
  TReportDialogInput in = Input();
  in.Out = QStringLiteral("month");
  auto options = ReportOptionsFromInput(in, {"a.log"}, QLocale::c());
  ASSERT_TRUE(options);
  EXPECT_EQ(options->Out, QStringLiteral("month.pdf"));
  EXPECT_EQ(options->Format, report::TReportFormat::Pdf);
  in.Out = QStringLiteral("month.CSV");
  options = ReportOptionsFromInput(in, {"a.log"}, QLocale::c());
  ASSERT_TRUE(options);
  EXPECT_EQ(options->Format, report::TReportFormat::Csv);
}

TEST(ReportDialog, StaysOpenOnABadFieldAndKeepsTheRangeToTheMillisecond) {
  TReportDialog dialog(kFrom, kTo, {"a.log"}, nullptr);
  TReportDialogInput in = Input();
  in.Upper[0] = QStringLiteral("sixty");
  dialog.SetInput(in);
  dialog.accept();
  // accept() returns without closing on the bad field, so the same dialog can be corrected and
  // accepted below.
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  in.Upper[0] = QStringLiteral("60");
  dialog.SetInput(in);
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // The 123 ms of kFrom must survive the trip through the dialog's time fields.
  EXPECT_EQ(*dialog.Options().FromMs, kFrom);
  EXPECT_EQ(*dialog.Options().ToMs, kTo);
  ASSERT_EQ(dialog.Options().Bands.size(), 1U);
  EXPECT_EQ(dialog.Options().Bands[0].Upper, 60);
  EXPECT_EQ(dialog.LastInput().Upper[0], QStringLiteral("60"));
}

TEST(ReportDialog, NamesWhatWasMeasuredAndKeepsIt) {
  TReportDialog dialog(kFrom, kTo, {"a.log"}, nullptr);
  TReportDialogInput in = Input();
  in.Labels.Title = QStringLiteral("  Loan 14 ");
  in.Labels.Location = QStringLiteral("Gallery 3, case 2");
  in.Labels.ProbeId = QStringLiteral("HC2-0042");
  dialog.SetInput(in);
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // The options carry the title trimmed, while LastInput keeps its spaces.
  EXPECT_EQ(dialog.Options().Labels.Title, QStringLiteral("Loan 14"));
  EXPECT_EQ(dialog.Options().Labels.Location, QStringLiteral("Gallery 3, case 2"));
  EXPECT_TRUE(dialog.Options().Labels.Object.isEmpty());
  EXPECT_EQ(dialog.Options().Labels.ProbeId, QStringLiteral("HC2-0042"));
  // As typed, for the next report of the window.
  EXPECT_EQ(dialog.LastInput().Labels.Title, QStringLiteral("  Loan 14 "));
  EXPECT_EQ(dialog.LastInput().Labels.ProbeId, QStringLiteral("HC2-0042"));
}

// The report is read on a thread of its own and written once read; the window's event loop
// goes on meanwhile.
TEST(ReportJob, WritesTheFileAndSaysSo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Set before the report starts, so that anything cached under this variable lands in the
  // temporary folder.
  qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/cache")).toLocal8Bit());
  const fs::path log = fs::path(dir.path().toStdString()) / "session.log";
  std::string text = logread::testing::Header();
  // kTo itself is left out: the last line is stamped 500 ms before it.
  for (int64_t t = kFrom; t < kTo; t += 500) text += logread::testing::Line(t, 45, 20, 8);
  logread::testing::WriteFile(log, text);

  for (const char* name : {"r.pdf", "r.csv"}) {
    TReportDialogInput in = Input();
    in.Lower[0] = QStringLiteral("40");
    in.Out = dir.filePath(QString::fromLatin1(name));
    auto options = ReportOptionsFromInput(in, {log}, QLocale::c());
    ASSERT_TRUE(options);
    QWidget window;
    QString said;
    // Starts as Error, so Info can only have come from the callback.
    TSeverity severity = TSeverity::Error;
    // The callback writes to locals of this loop pass by reference, so the wait below must see it
    // run before they go out of scope.
    StartReport(&window, *options, [&](TSeverity s, const QString& t) {
      severity = s;
      said = t;
    });
    QElapsedTimer waited;
    waited.start();
    // An empty text means not finished yet. Events for this thread are handled only while
    // processEvents runs, so sleeping here instead would hold them up; after 60 s the checks below
    // fail rather than hang.
    while (said.isEmpty() && waited.elapsed() < 60'000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(severity, TSeverity::Info) << said.toStdString();
    EXPECT_TRUE(said.contains(in.Out)) << said.toStdString();
    QFile written(in.Out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << name;
    EXPECT_GT(written.size(), 100) << name;
  }
  qunsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace vx

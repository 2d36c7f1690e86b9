// The preservation figures through the program's own --report, read back from the PDF's text
// and the CSV.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

#include "tests/logread/LogFiles.h"

namespace vx::report {
namespace {

namespace fs = std::filesystem;
using logread::testing::Header;
using logread::testing::Line;
using logread::testing::WriteFile;

int64_t Berlin(int y, int mo, int d, int h = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, 0), QTimeZone("Europe/Berlin")).toMSecsSinceEpoch();
}

class PreservationReport : public ::testing::Test {
 protected:
  // 2026-12-01 (Berlin) at 20 °C / 50 %RH all day; 2026-12-02 dry but for 06:00 to 18:00 at
  // 25 °C / 95 %RH, above the mould model's critical humidity. A poll every 500 ms.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    std::string text = Header();
    for (int64_t t = Berlin(2026, 12, 1); t < Berlin(2026, 12, 3); t += 500) {
      const bool damp = t >= Berlin(2026, 12, 2, 6) && t < Berlin(2026, 12, 2, 18);
      text += damp ? Line(t, 95, 25, 24.2) : Line(t, 50, 20, 9.3);
    }
    WriteFile(Path("session.log"), text);
  }
  fs::path Path(const char* name) const { return fs::path(dir_.path().toStdString()) / name; }
  QString Out(const char* name) const { return QString::fromStdString(Path(name).string()); }

  // The program's --report with a home, cache and runtime folder of this test's own.
  int Report(const QStringList& more, const char* out) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    env.insert(QStringLiteral("HOME"), Out("home"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), Out("cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Out("runtime"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    fs::create_directories(Path("runtime"));
    fs::permissions(Path("runtime"), fs::perms::owner_all, fs::perm_options::replace);
    p.start(QStringLiteral(VX_PROGRAM), QStringList{QStringLiteral("--report"), Out("session.log")}
                                            << more
                                            << QStringList{QStringLiteral("--out"), Out(out)});
    if (!p.waitForFinished(120'000)) {
      p.kill();
      p.waitForFinished(10'000);
      return -1;
    }
    said_ = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
  }
  QString PdfText(const char* name) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-layout"), Out(name), QStringLiteral("-")});
    if (!p.waitForFinished(60'000) || p.exitCode() != 0) return QStringLiteral("pdftotext failed");
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  QStringList CsvRow(const char* name, const QString& first) {
    QFile f(Out(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
      if (line.startsWith(first)) return line.split(u',');
    }
    return {};
  }

  QTemporaryDir dir_;
  QString said_;
};

TEST_F(PreservationReport, ThePdfHasAPreservationPageAndADaysIndex) {
  ASSERT_EQ(Report({}, "r.pdf"), 0) << said_.toStdString();
  const QString text = PdfText("r.pdf");
  const QString squeezed = text.simplified();
  for (const char* expected : {
           "Time-weighted preservation index (TWPI):",
           // The first day at 20 °C / 50 %RH: Padfield's 41.8 years, a risk.
           "highest 41.8 years (risk) on 2026-12-01",
           // The formula's 9.27 % at 20 °C / 50 %RH; 16.0 at 25 °C / 95 %RH is above 12.5.
           "Equilibrium moisture content of wood (EMC): min 9.3 %",
           "Outside 5.0 to 12.5 % (the range asked for in this report",
           "Mould index (VTT model, class “sensitive”): maximum 0.0",
           "Growth conditions held for 12 h in 1 stretches",
           "2026-12-02 06:00:00 2026-12-02 18:00:00 12 h",
           "Absolute humidity: min 8.62",
           "The preservation index and the time weighted preservation index, 2004",
           "Hukka and Viitanen",
           "Wood Handbook",
           "WMO",
           "the index is held",
       }) {
    EXPECT_TRUE(squeezed.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();
  }
  // Above the critical humidity for 12 hours the index grows: it is no longer 0.
  EXPECT_FALSE(squeezed.contains(QLatin1String("maximum 0.00,"))) << text.toStdString();
  // The days' table: the first day's index beside its figures.
  EXPECT_TRUE(squeezed.contains(QLatin1String("9.3 9.3 9.3 41.8"))) << text.toStdString();
}

TEST_F(PreservationReport, TheCsvCarriesTheFiguresPerDayAndInTotal) {
  ASSERT_EQ(Report({QStringLiteral("--band"), QStringLiteral("emc=5..15")}, "r.csv"), 0)
      << said_.toStdString();
  QFile f(Out("r.csv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList header = QString::fromUtf8(f.readLine()).trimmed().split(u',');
  // The new columns come after all the earlier ones, the day's figures still first.
  EXPECT_EQ(header.value(0), QStringLiteral("day"));
  EXPECT_EQ(header.value(7), QStringLiteral("rh_min"));
  const auto column = [&](const char* name) {
    return static_cast<int>(header.indexOf(QLatin1String(name)));
  };
  ASSERT_GT(column("twpi_years"), column("dp_measured_h"));
  const QStringList day1 = CsvRow("r.csv", QStringLiteral("2026-12-01,"));
  const QStringList day2 = CsvRow("r.csv", QStringLiteral("2026-12-02,"));
  const QStringList total = CsvRow("r.csv", QStringLiteral("total,"));
  ASSERT_EQ(day1.size(), header.size());
  ASSERT_EQ(total.size(), header.size());
  EXPECT_EQ(day1.value(column("twpi_years")), QStringLiteral("41.76"));
  EXPECT_EQ(day1.value(column("twpi_rating")), QStringLiteral("risk"));
  EXPECT_EQ(day1.value(column("emc_mean")), QStringLiteral("9.27"));
  EXPECT_EQ(day1.value(column("emc_above_h")), QStringLiteral("0.0000"));
  EXPECT_EQ(day1.value(column("mould_index_max")), QStringLiteral("0.000"));
  EXPECT_EQ(day1.value(column("ah_mean")), QStringLiteral("8.62"));
  // 25 °C / 95 %RH for 12 hours: the EMC above 15 % all that time, the index above 0.
  EXPECT_EQ(day2.value(column("emc_above_h")), QStringLiteral("12.0000"));
  EXPECT_GT(day2.value(column("mould_index_max")).toDouble(), 0.0);
  EXPECT_EQ(total.value(column("emc_upper")), QStringLiteral("15.00"));
  EXPECT_EQ(total.value(column("mould_class")), QStringLiteral("sensitive"));
  EXPECT_EQ(total.value(column("mould_growth_h")), QStringLiteral("12"));
  EXPECT_EQ(total.value(column("emc_above_h")), QStringLiteral("12.0000"));
  EXPECT_EQ(total.value(column("twpi_left_out_polls")), QStringLiteral("0"));
}

}  // namespace
}  // namespace vx::report

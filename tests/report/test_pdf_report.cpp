// The PDF as its reader sees it: the text through pdftotext, the chart through pdftoppm.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <set>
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

int64_t Berlin(int h, int mi = 0, int s = 0, int ms = 0) {
  return QDateTime(QDate(2026, 12, 2), QTime(h, mi, s, ms), QTimeZone("Europe/Berlin"))
      .toMSecsSinceEpoch();
}

QString PdfText(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
  if (!p.waitForFinished(60'000) || p.exitCode() != 0) return QStringLiteral("pdftotext failed");
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Page `page` (from 1) at 144 dpi: two pixels a point.
QImage PdfPage(const QString& path, int page, const QString& prefix) {
  QProcess p;
  const QString n = QString::number(page);
  p.start(
      QStringLiteral("pdftoppm"),
      {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-f"), n,
       QStringLiteral("-l"), n, QStringLiteral("-singlefile"), path, prefix});
  if (!p.waitForFinished(60'000) || p.exitCode() != 0) return {};
  return QImage(prefix + QStringLiteral(".png"));
}

// One value of each quantity per poll, or none (a pause of the program) where `rh` is NaN.
using TRh = std::function<double(int64_t)>;

class PdfReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    open_.Index.CacheDir = Path("cache");
  }
  fs::path Path(const char* name) const { return fs::path(dir_.path().toStdString()) / name; }
  QString Out(const char* name) const { return QString::fromStdString(Path(name).string()); }

  // 2026-12-02 in Berlin, a poll every 500 ms from `fromMs` until 24:00, but where `skip` says.
  void WriteLog(const TRh& rh, const std::function<bool(int64_t)>& skip = nullptr,
                int64_t fromMs = Berlin(0)) {
    std::string text = Header();
    for (int64_t t = fromMs; t < Berlin(0) + 86'400'000; t += 500) {
      if (skip && skip(t)) continue;
      text += Line(t, rh(t), 20, 8);
    }
    WriteFile(Path("session.log"), text);
  }
  // The report of the log, its text, pages split at form feeds.
  QStringList Report(const std::vector<TBand>& bands, const TReportLabels& labels = {}) {
    TReportOptions o;
    o.Files = {Path("session.log")};
    o.Bands = bands;
    o.Labels = labels;
    o.Out = Out("r.pdf");
    QString said;
    const int status = RunReport(
        o, QStringLiteral("1.2.3"), [&](TSeverity, const QString& text) { said += text; }, open_);
    EXPECT_EQ(status, 0) << said.toStdString();
    return PdfText(Out("r.pdf")).split(u'\f');
  }

  test::ScopedTimeZone tz_{"Europe/Berlin"};
  QTemporaryDir dir_;
  logread::TOpenOptions open_;
};

// Excursions above rh 60 of six minutes every half hour from 04:00, the 36th of them 25 minutes
// and up to 90 %; twelve flickers of two minutes from 01:00; outside at the start and the end.
double ManyExcursions(int64_t t) {
  for (int k = 0; k < 40; ++k) {
    const int64_t start = Berlin(4) + k * 1'800'000LL;
    const int64_t length = k == 35 ? 25 * 60'000 : 6 * 60'000;
    if (t >= start && t < start + length) return k == 35 ? 90 : 70;
  }
  for (int k = 0; k < 12; ++k) {
    const int64_t start = Berlin(1) + k * 240'000LL;
    if (t >= start && t < start + 120'000) return 61;
  }
  if (t < Berlin(0, 6) || t >= Berlin(23, 55)) return 70;
  return 50;
}

TEST_F(PdfReportTest, AListNamesItsLongestAndRunsOnInTheAppendix) {
  WriteLog(ManyExcursions);
  const QStringList pages = Report({TBand{TQuantity::Rh, 40, 60}});
  const QString all = pages.join(u'\f').simplified();
  // The 25-minute excursion, the 36th in time order, is named before the first in time order.
  const QString longest = QStringLiteral(
      "2026-12-02 21:30:00.0 2026-12-02 21:55:00.0 25 min 0 s "
      "highest 90.0 %");
  const QString first = QStringLiteral("2026-12-02 04:00:00.0 2026-12-02 04:06:00.0");
  ASSERT_TRUE(all.contains(longest)) << all.toStdString();
  ASSERT_TRUE(all.contains(first));
  EXPECT_LT(all.indexOf(longest), all.indexOf(first)) << all.toStdString();
  // How many there are and their total: 39 of 6 min and one of 25, 6 and 5 min at the ends,
  // 12 flickers of 2 min.
  EXPECT_TRUE(all.contains(QLatin1String("54 of a minute or more, 4 h 54 min in all")))
      << all.toStdString();
  // The markers, explained on the page where they first appear.
  EXPECT_TRUE(all.contains(QLatin1String("2026-12-03 00:00:00.0 (on)")));
  const auto firstPageWith = [&](const char* text) {
    for (const QString& page : pages) {
      if (page.simplified().contains(QLatin1String(text))) return page.simplified();
    }
    return QString();
  };
  const QString marked = firstPageWith("(before) 2026-12-02 00:00:00.0");
  EXPECT_TRUE(
      marked.contains(QLatin1String("(before): outside the band already at the period's "
                                    "start")))
      << marked.toStdString();
  EXPECT_TRUE(marked.contains(QLatin1String("(on): still outside at the period's end")));
  // The flickers summed up with the hour they cluster in, the threshold stated, none listed.
  EXPECT_TRUE(
      all.contains(QString::fromUtf8("(1 to 5 min each): 12, 24 min 0 s in all, starting "
                                     "mostly in 01:00\u201302:00 (100.0 %)")))
      << all.toStdString();
  EXPECT_TRUE(all.contains(QLatin1String("more than 10 of them")));
  EXPECT_FALSE(all.contains(QLatin1String("2026-12-02 01:04:00.0")));
  // The body's share in time order, the rest in the appendix on the page the body names.
  const QRegularExpression other(
      QStringLiteral("the other (\\d+) in time order \\(([^)]*) in all\\) in the appendix, page "
                     "(\\d+)"));
  const QRegularExpressionMatch m = other.match(all);
  ASSERT_TRUE(m.hasMatch()) << all.toStdString();
  EXPECT_EQ(m.captured(1).toInt(), 42 - 25);
  const int page = m.captured(3).toInt();
  ASSERT_GE(page, 2);
  ASSERT_LE(page, pages.size());
  const QString appendix = pages[page - 1].simplified();
  EXPECT_TRUE(appendix.contains(QLatin1String("in time order, 26 to 42 of 42")))
      << appendix.toStdString();
  EXPECT_TRUE(appendix.contains(longest)) << appendix.toStdString();
  EXPECT_TRUE(appendix.contains(QLatin1String("23:55:00.0 2026-12-03 00:00:00.0 (on)")));
}

TEST_F(PdfReportTest, LengthsAreRoundedAndShortOnesCarryATenth) {
  // No poll for 127.999 min from 10:00, and for 14.962 s from about 14:00.
  const int64_t longFrom = Berlin(10);
  const int64_t longTo = longFrom + 7'679'940;
  std::string text = Header();
  for (int64_t t = Berlin(0); t < longFrom; t += 500) text += Line(t, 50, 20, 8);
  int64_t t = longTo;
  for (; t < Berlin(14); t += 500) text += Line(t, 50, 20, 8);  // the last covers to 14:00:00.440
  for (t += 14'962; t < Berlin(0) + 86'400'000; t += 500) text += Line(t, 50, 20, 8);
  WriteFile(Path("session.log"), text);
  const QString all = Report({}).join(u'\f').simplified();
  EXPECT_TRUE(all.contains(QLatin1String("2026-12-02 10:00:00.0 2026-12-02 12:07:59.9 2 h 08 min")))
      << all.toStdString();
  EXPECT_TRUE(all.contains(QLatin1String("2026-12-02 14:00:00.4 2026-12-02 14:00:15.4 15.0 s")))
      << all.toStdString();
  EXPECT_FALSE(all.contains(QLatin1String("2 h 07 min")));
  EXPECT_FALSE(all.contains(QLatin1String(" 14 s")));
}

TEST_F(PdfReportTest, APageALenderCanTake) {
  WriteLog([](int64_t t) { return t >= Berlin(12) && t < Berlin(12, 10) ? 70.0 : 45.0; });
  TReportLabels labels;
  labels.Title = QStringLiteral("Loan 2026/14");
  labels.Location = QStringLiteral("Gallery 3, case 2");
  labels.Object = QStringLiteral("Panel painting, inv. 1187");
  labels.ProbeId = QStringLiteral("HC2-0042");
  const QStringList pages = Report({TBand{TQuantity::Rh, 40, 60}}, labels);
  const QString first = pages.value(0).simplified();
  for (const char* expected :
       {"Loan 2026/14", "Location: Gallery 3, case 2", "Object: Panel painting, inv. 1187",
        "Probe: HC2-0042", "%RH", "\u00b0C"}) {
    EXPECT_TRUE(first.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                             << first.toStdString();
  }
  const QString all = pages.join(u'\f').simplified();
  // The days table's headers whole, each band's shares per day (600 s above of 86400 s).
  EXPECT_TRUE(all.contains(QLatin1String("Day Hours Measured"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QLatin1String("% in/below/above")));
  EXPECT_TRUE(all.contains(QLatin1String("2026-12-02 24.0 100.0 % 45.0 45.2 70.0")))
      << all.toStdString();
  EXPECT_TRUE(all.contains(QLatin1String("99.3/0.0/0.7")));
  // The block to sign at the end.
  const QString last = pages.size() > 1 && pages.last().trimmed().isEmpty()
                           ? pages[pages.size() - 2].simplified()
                           : pages.last().simplified();
  EXPECT_TRUE(last.contains(QLatin1String("Checked by"))) << last.toStdString();
  EXPECT_TRUE(last.contains(QLatin1String("Date")));
  EXPECT_TRUE(last.contains(QLatin1String("Signature")));
}

TEST_F(PdfReportTest, TheLabelsGoInTheCsvTotalsRow) {
  WriteLog([](int64_t) { return 45.0; });
  TReportOptions o;
  o.Files = {Path("session.log")};
  o.Labels.Title = QStringLiteral("Loan \"14\"");
  o.Labels.Location = QStringLiteral("Gallery 3, case 2");
  o.Labels.ProbeId = QStringLiteral("HC2-0042");
  o.Out = Out("r.csv");
  o.Format = TReportFormat::Csv;
  ASSERT_EQ(RunReport(
                o, QStringLiteral("1"), [](TSeverity, const QString&) {}, open_),
            0);
  QFile f(Out("r.csv"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  // The preservation columns come after the labels: cut them off here.
  const auto appended =
      static_cast<int>(lines[0].mid(lines[0].indexOf(QLatin1String(",twpi_years"))).count(u','));
  for (QString& line : lines) line = line.section(u',', 0, -appended - 1);
  EXPECT_TRUE(lines[0].endsWith(QLatin1String(",title,location,object,probe_id")));
  EXPECT_TRUE(lines[1].endsWith(QLatin1String(",,,,")));
  EXPECT_TRUE(
      lines[2].endsWith(QLatin1String(",\"Loan \"\"14\"\"\",\"Gallery 3, case 2\",,HC2-0042")))
      << lines[2].toStdString();
}

// The red pixels of `page` that `plain` does not have: their horizontal centre in pixels (NaN
// when there are none) and how many columns of pixels they span.
struct TNewRed {
  double Centre = std::nan("");
  int Columns = 0;
};
TNewRed NewRed(const QImage& page, const QImage& plain) {
  const auto red = [](QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; };
  double sum = 0;
  int n = 0;
  std::set<int> columns;
  for (int y = 0; y < page.height() && y < plain.height(); ++y) {
    for (int x = 0; x < page.width() && x < plain.width(); ++x) {
      if (red(page.pixelColor(x, y)) && !red(plain.pixelColor(x, y))) {
        sum += x;
        ++n;
        columns.insert(x);
      }
    }
  }
  TNewRed r;
  if (n > 0) r.Centre = sum / n;
  r.Columns = static_cast<int>(columns.size());
  return r;
}

TEST_F(PdfReportTest, AGapOfSecondsIsMarkedUnderTheChart) {
  WriteLog([](int64_t) { return 45.0; });
  Report({});
  const QImage plain = PdfPage(Out("r.pdf"), 1, Out("plain"));
  ASSERT_FALSE(plain.isNull());
  // A day with no poll for 6 s at 12:00: a 14400th of the chart, far narrower than a column.
  WriteLog([](int64_t) { return 45.0; },
           [](int64_t t) { return t >= Berlin(12) && t < Berlin(12, 0, 6); });
  Report({});
  const QImage gap = PdfPage(Out("r.pdf"), 1, Out("gap"));
  ASSERT_FALSE(gap.isNull());
  // 12:00 is the middle of the day, so of the plot, which the page's margins centre.
  const TNewRed mark = NewRed(gap, plain);
  EXPECT_NEAR(mark.Centre, gap.width() / 2.0, 4.0);
  EXPECT_GE(mark.Columns, 2);  // at least a point wide: seen on paper, not only on a screen
}

}  // namespace
}  // namespace vx::report

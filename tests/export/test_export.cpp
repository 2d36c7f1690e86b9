/*
 * Checks that a measured history is saved as CSV and a chart as JPEG, down to exact bytes, file
 * names and what stays in the folder after a failed save. Helpers build a history either by
 * putting one slot into an initialised array or by feeding ticks through AdvanceRecDataAry;
 * FormatCsv then gives the text and SaveCsv the file. Tests that write files work in a temporary
 * folder of their own and mostly predict the target path from the click time with PathOf. The
 * failure tests cause a real error or swap in a failing commit step, expect a std::runtime_error
 * naming the path, then look at the folder again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "export/Export.h"
#include "export/Jpeg.h"
#include "tests/export/FileHelpers.h"
#include "tests/export/FileSizeLimit.h"

namespace vx {
namespace {

// The date is fixed because the expected texts below spell it out, as 2026/12/15 in the lines and
// 261215 in the file names.
TDateTime At(int h, int m, int s, int ms = 0) {
  return DateTimeFromQDateTime(QDateTime(QDate(2026, 12, 15), QTime(h, m, s, ms)));
}

// A TDateTime counts in days, so one second is 1/86400 and kSecond / 2 is the half-second step
// between ticks.
constexpr double kSecond = 1.0 / 86'400.0;

TRecDataArray EmptyHistory() {
  TRecDataArray ary;
  int index = 0;
  InitRecDataAry(ary, index);
  return ary;
}

// The slot goes in directly, without AdvanceRecDataAry. The slots behind it stay as InitRecDataAry
// left them and give no lines, so the CSV can hold one line at most.
TRecDataArray OneSlot(TRecData slot) {
  TRecDataArray ary = EmptyHistory();
  ary[0] = slot;
  return ary;
}

using test::ReadAll;
using test::WriteAll;

// Hidden entries count too, so that a leftover temporary file shows up whatever its name. Sorting
// by name lets callers compare the whole list.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A minimal RFC 4180 reader for one line without its CR LF.
std::vector<std::string> ReadCsvFields(const std::string& line) {
  // One field is open from the start, so n commas outside quotes give n + 1 fields and an empty
  // line gives one empty field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // The doubled quote has to be tested before the closing one, or the first quote of a pair
      // would end the field. For example "04""58""12" reads as 04"58"12.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<std::string> SplitCrLf(const QByteArray& bytes) {
  std::vector<std::string> lines;
  const std::string text = bytes.toStdString();
  size_t start = 0;
  // Each round steps over the two bytes of CR LF, so start ends up just behind the last one found.
  // That equals the text's size only when the last line is terminated too; empty input gives no
  // lines and passes.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

class ExportTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to write into a
  // folder that was not created.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Folder() const { return dir_.path(); }
  // Builds the name without calling ExportFileName, so the file tests do not lean on the function
  // they check. The click's milliseconds do not enter the name: 04:58:12.100 and 04:58:12.900 both
  // give 261215045812.
  QString PathOf(TDateTime click, const char* ext) const {
    return Folder() + u'/' + FormatDateTime(u"yymmddhhmmss", click, TFormatSettings{}) +
           QLatin1String(ext);
  }

  QTemporaryDir dir_;
};

// The time is cut to the second, not rounded: 04:58:12.999 still gives 12. A folder that already
// ends in a slash must not get a second one.
TEST_F(ExportTest, FileNameIsFolderAndClickTime) {
  EXPECT_EQ(ExportFileName(QStringLiteral("/data/out"), At(4, 58, 12, 999), u".csv"),
            QStringLiteral("/data/out/261215045812.csv"));
  EXPECT_EQ(ExportFileName(QStringLiteral("/data/out/"), At(23, 5, 9), u".jpg"),
            QStringLiteral("/data/out/261215230509.jpg"));
}

struct NoLineCase {
  const char* name;
  TRecDataArray ary;
  // GoogleTest finds this by argument lookup and prints the case's name instead of dumping the
  // bytes of the whole history.
  friend void PrintTo(const NoLineCase& c, std::ostream* os) { *os << c.name; }
};

TRecDataArray ProgramStart() {
  TRecDataArray ary{};  // every field 0, as before the history is initialised
  return ary;
}

// Thirty ticks half a second apart, 15 seconds in all, stamp their slots but bring no values. A
// time stamp alone must not produce a line.
TRecDataArray NeverAnswered() {
  TRecDataArray ary;
  int index = 0;
  InitRecDataAry(ary, index);
  for (int i = 0; i < 30; ++i) AdvanceRecDataAry(ary, index, At(10, 0, 0) + i * kSecond / 2);
  return ary;
}

class CsvWithoutLine : public ExportTest, public ::testing::WithParamInterface<NoLineCase> {};

// A history without a usable humidity is not an error: SaveCsv returns false and does not throw.
// It must also leave the folder alone, neither creating an empty file nor replacing one that holds
// data.
TEST_P(CsvWithoutLine, CreatesNoFileAndKeepsAnEarlierOne) {
  const TRecDataArray& ary = GetParam().ary;
  EXPECT_TRUE(FormatCsv(ary, TFormatSettings{}).isEmpty());

  EXPECT_FALSE(SaveCsv(Folder(), ary, At(9, 0, 0), TFormatSettings{}));
  EXPECT_TRUE(Entries(Folder()).isEmpty());

  const QByteArray earlier = "2026/12/15,08:59:59,40.0,20.0,5.0\r\n";
  WriteAll(PathOf(At(9, 0, 1), ".csv"), earlier);
  // The click at 09:00:01.400 maps to the same name as the file written for 09:00:01, so a save
  // that opened its target before checking for lines would destroy that file.
  EXPECT_FALSE(SaveCsv(Folder(), ary, At(9, 0, 1, 400), TFormatSettings{}));
  EXPECT_EQ(ReadAll(PathOf(At(9, 0, 1), ".csv")), earlier);
  EXPECT_EQ(Entries(Folder()).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Histories, CsvWithoutLine,
    ::testing::Values(NoLineCase{"ProgramStart", ProgramStart()},
                      NoLineCase{"Initialised", EmptyHistory()},
                      NoLineCase{"NeverAnswered", NeverAnswered()},
                      NoLineCase{"HumidityExactlyZero", OneSlot({21.0, 0.0, 5.0, At(10, 0, 0)})},
                      NoLineCase{"HumidityNegative", OneSlot({21.0, -0.5, 5.0, At(10, 0, 0)})}),
    [](const auto& info) { return std::string(info.param.name); });

struct LineCase {
  const char* name;
  TRecData slot;
  const char* line;
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class CsvLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CsvLine, FormatsOneSlot) {
  EXPECT_EQ(FormatCsv(OneSlot(GetParam().slot), TFormatSettings{}), QByteArray(GetParam().line));
}

// A slot is given as temperature, humidity, dew point, time, but the line puts humidity first.
// 45.25 and -12.25 are exact in binary, so they are true ties and show rounding away from zero, to
// 45.3 and -12.3. -0.04 must print as 0.0 without a minus sign, a missing value prints as -99.0,
// and a humidity of 1e-9 still earns its line although it prints as 0.0.
INSTANTIATE_TEST_SUITE_P(Slots, CsvLine,
                         ::testing::Values(LineCase{"AllPresent",
                                                    {21.04, 45.25, 8.5, At(4, 58, 12, 250)},
                                                    "2026/12/15,04:58:12,45.3,21.0,8.5\r\n"},
                                           LineCase{"TempAndDewPointAbsent",
                                                    {NoValue, 50.0, NoValue, At(14, 3, 7, 500)},
                                                    "2026/12/15,14:03:07,50.0,-99.0,-99.0\r\n"},
                                           LineCase{"NegativeTemperatures",
                                                    {-0.25, 12.0, -12.25, At(0, 0, 0)},
                                                    "2026/12/15,00:00:00,12.0,-0.3,-12.3\r\n"},
                                           LineCase{"TinyHumidityStillAboveZero",
                                                    {-0.04, 1e-9, 0.0, At(23, 59, 59)},
                                                    "2026/12/15,23:59:59,0.0,0.0,0.0\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The shift at tick 720 drops the 120 oldest samples, so ticks 121 to 730 remain. Of these 610, 87
// are multiples of 7 and have no reply, which leaves 523 lines.
TEST(CsvOrder, OnlyTheSamplesLeftAfterAShiftInTimeOrder) {
  TRecDataArray ary;
  int index = 0;
  InitRecDataAry(ary, index);
  const TDateTime start = At(10, 0, 0);
  constexpr int kTicks = 730;  // one shift at the 720th tick
  for (int tick = 1; tick <= kTicks; ++tick) {
    // Advancing comes first because it stamps the new slot and updates index, also across the
    // shift. The value is then written through the new index.
    AdvanceRecDataAry(ary, index, start + (tick - 1) * kSecond / 2);
    if (tick % 7 == 0) continue;  // no reply: the slot keeps NoValue and gives no line
    // The tick number serves as humidity, so each line tells which tick it came from: tick 121
    // must read 121.0.
    ary[static_cast<size_t>(index)].RH = tick;
  }
  const std::vector<std::string> lines = SplitCrLf(FormatCsv(ary, TFormatSettings{}));

  std::vector<std::string> expected;
  for (int tick = 121; tick <= kTicks; ++tick) {
    if (tick % 7 == 0) continue;
    // The same expression as in the filling loop gives the same double, so both sides cut it to
    // the same second.
    const TDateTime stamp = start + (tick - 1) * kSecond / 2;
    expected.push_back(
        FormatDateTime(u"yyyy/mm/dd,hh:mm:ss", stamp, TFormatSettings{}).toStdString() + ',' +
        std::to_string(tick) + ".0,-99.0,-99.0");
  }
  EXPECT_EQ(lines, expected);
}

// The gap from 10:00:01 to 11:30:00 is not filled with lines. Samples half a second apart share a
// printed second, and both lines must stay.
TEST(CsvOrder, APauseShowsAsAJumpInTheTimes) {
  TRecDataArray ary;
  int index = 0;
  InitRecDataAry(ary, index);
  const TDateTime before[] = {At(10, 0, 0), At(10, 0, 0, 500), At(10, 0, 1)};
  const TDateTime after[] = {At(11, 30, 0, 250), At(11, 30, 0, 750)};
  for (const TDateTime t : before) {
    AdvanceRecDataAry(ary, index, t);
    ary[static_cast<size_t>(index)].RH = 40;
  }
  for (const TDateTime t : after) {
    AdvanceRecDataAry(ary, index, t);
    ary[static_cast<size_t>(index)].RH = 41;
  }
  EXPECT_EQ(FormatCsv(ary, TFormatSettings{}),
            QByteArray("2026/12/15,10:00:00,40.0,-99.0,-99.0\r\n"
                       "2026/12/15,10:00:00,40.0,-99.0,-99.0\r\n"
                       "2026/12/15,10:00:01,40.0,-99.0,-99.0\r\n"
                       "2026/12/15,11:30:00,41.0,-99.0,-99.0\r\n"
                       "2026/12/15,11:30:00,41.0,-99.0,-99.0\r\n"));
}

// The settings are listed as date, time and decimal separator; fields is what a CSV reader must
// get back from line.
struct SeparatorCase {
  const char* name;
  TFormatSettings settings;
  const char* line;
  std::vector<std::string> fields;
  friend void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << c.name; }
};

class CsvSeparators : public ::testing::TestWithParam<SeparatorCase> {};

// Checks the bytes and then reads them back, since fields are split by a comma whatever the user's
// settings. A German 45,3 would fall into two fields if it were not quoted.
TEST_P(CsvSeparators, FiveFieldsWithTheUsersSeparators) {
  const TRecDataArray ary = OneSlot({-3.25, 45.25, NoValue, At(4, 58, 12)});
  const QByteArray bytes = FormatCsv(ary, GetParam().settings);
  EXPECT_EQ(bytes, QByteArray(GetParam().line) + "\r\n");
  const std::vector<std::string> lines = SplitCrLf(bytes);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(ReadCsvFields(lines[0]), GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CsvSeparators,
    ::testing::Values(SeparatorCase{"Default",
                                    {},
                                    "2026/12/15,04:58:12,45.3,-3.3,-99.0",
                                    {"2026/12/15", "04:58:12", "45.3", "-3.3", "-99.0"}},
                      SeparatorCase{
                          "German",
                          TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany)),
                          R"(2026.12.15,04:58:12,"45,3","-3,3","-99,0")",
                          {"2026.12.15", "04:58:12", "45,3", "-3,3", "-99,0"}},
                      SeparatorCase{"DashDateDotTime",
                                    {u'-', u'.', u'.'},
                                    "2026-12-15,04.58.12,45.3,-3.3,-99.0",
                                    {"2026-12-15", "04.58.12", "45.3", "-3.3", "-99.0"}},
                      SeparatorCase{"CommaAndQuoteSeparators",
                                    {u',', u'"', u','},
                                    R"("2026,12,15","04""58""12","45,3","-3,3","-99,0")",
                                    {"2026,12,15", "04\"58\"12", "45,3", "-3,3", "-99,0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The last save wins, not the later click: the snapshots are saved with the 900 ms click first and
// the 100 ms click second, and the white picture of the second must remain. The CSV and the JPEG
// differ in extension and so stand side by side.
TEST_F(ExportTest, SavesInTheSameSecondShareTheNameAndReplace) {
  const TDateTime click = At(4, 58, 12, 100);
  const TDateTime sameSecond = At(4, 58, 12, 900);
  EXPECT_TRUE(
      SaveCsv(Folder(), OneSlot({20.0, 40.0, 5.0, At(4, 58, 11)}), click, TFormatSettings{}));
  const QByteArray second = "2026/12/15,04:58:12,41.0,21.0,6.0\r\n";
  EXPECT_TRUE(
      SaveCsv(Folder(), OneSlot({21.0, 41.0, 6.0, At(4, 58, 12)}), sameSecond, TFormatSettings{}));
  EXPECT_EQ(ReadAll(PathOf(click, ".csv")), second);

  QImage chart(338, 424, QImage::Format_RGB32);
  chart.fill(Qt::black);
  SaveSnapshot(Folder(), chart, sameSecond);
  chart.fill(Qt::white);
  SaveSnapshot(Folder(), chart, click);
  EXPECT_EQ(Entries(Folder()),
            QStringList({QStringLiteral("261215045812.csv"), QStringLiteral("261215045812.jpg")}));
  const QImage saved(PathOf(click, ".jpg"));
  EXPECT_EQ(saved.pixel(169, 212), qRgb(255, 255, 255));
}

// Black with the chart's kind of detail: 1-pixel blue and red lines, dotted and solid.
QImage ThinLineChart() {
  QImage chart(338, 424, QImage::Format_RGB32);
  chart.fill(Qt::black);
  QPainter p(&chart);
  p.setPen(QPen(QColor(0, 0, 255), 1));
  for (int y = 20; y < 424; y += 40) p.drawLine(0, y, 337, y);
  p.setPen(QPen(QColor(255, 0, 0), 1, Qt::DotLine));
  for (int x = 30; x < 338; x += 50) p.drawLine(x, 0, x, 423);
  p.setPen(QPen(QColor(255, 255, 0), 1));
  p.drawLine(0, 423, 337, 0);
  return chart;
}

TEST_F(ExportTest, SnapshotIsAJpegThatKeepsThinLines) {
  const QImage chart = ThinLineChart();
  const TDateTime click = At(4, 58, 12);
  SaveSnapshot(Folder(), chart, click);

  const QByteArray bytes = ReadAll(PathOf(click, ".jpg"));
  ASSERT_GE(bytes.size(), 3);
  EXPECT_EQ(bytes.left(3), QByteArray("\xFF\xD8\xFF"));

  // The comparison needs both pictures in one pixel format. A failed decode gives a null image,
  // which the size check below stops before any pixel is read.
  const QImage decoded = QImage::fromData(bytes, "JPEG").convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(decoded.size(), QSize(338, 424));
  int worst = 0;
  for (int y = 0; y < 424; ++y) {
    for (int x = 0; x < 338; ++x) {
      const QRgb a = chart.pixel(x, y);
      const QRgb b = decoded.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b))});
    }
  }
  // Measured 17 at quality 95 without chroma subsampling; subsampled, a blue line drops to 112.
  EXPECT_LE(worst, 32) << "worst channel difference";
}

TEST(Jpeg, AnEmptyPictureIsAnError) {
  EXPECT_THROW(EncodeJpeg(QImage(), 95), std::runtime_error);
}

// Saving fails for real, also as root: the folder is gone, the name is taken by a folder, or
// the file size limit stops the write half-way.
enum class Failure { FolderRemoved, NameIsAFolder, WriteCutShort };
enum class Kind { Csv, Snapshot };

// GoogleTest wants unique parameter names without spaces or punctuation, so the two parts are
// simply joined, as in FolderRemovedCsv.
std::string CaseName(const std::tuple<Failure, Kind>& param) {
  const auto [failure, kind] = param;
  std::string name = failure == Failure::FolderRemoved   ? "FolderRemoved"
                     : failure == Failure::NameIsAFolder ? "NameIsAFolder"
                                                         : "WriteCutShort";
  return name + (kind == Kind::Csv ? "Csv" : "Snapshot");
}

class SaveFailure : public ExportTest,
                    public ::testing::WithParamInterface<std::tuple<Failure, Kind>> {
 protected:
  void Save(const QString& folder, TDateTime click) {
    TRecDataArray ary = EmptyHistory();
    // 200 lines of 35 bytes make 7000 bytes, far beyond the 89 that WriteCutShort allows.
    for (size_t i = 0; i < 200; ++i) ary[i] = {20.0, 40.0, 5.0, At(10, 0, 0) + i * kSecond};
    if (std::get<Kind>(GetParam()) == Kind::Csv) {
      SaveCsv(folder, ary, click, TFormatSettings{});
    } else {
      SaveSnapshot(folder, ThinLineChart(), click);
    }
  }
};

TEST_P(SaveFailure, RaisesTheErrorWithThePathAndKeepsWhatWasThere) {
  const auto [failure, kind] = GetParam();
  const TDateTime click = At(12, 0, 0);
  const char* ext = kind == Kind::Csv ? ".csv" : ".jpg";
  QString folder = Folder();
  const QString target = PathOf(click, ext);
  const QByteArray earlier = "earlier file of this name";
  // Declared outside the switch so that the limit still holds during Save. It is set only after
  // the earlier file is written, and its destructor restores the old limit if the test leaves
  // early.
  std::optional<FileSizeLimit> limit;
  switch (failure) {
    case Failure::FolderRemoved:
      folder = Folder() + QStringLiteral("/out");
      ASSERT_TRUE(QDir().mkdir(folder));
      ASSERT_TRUE(QDir(folder).removeRecursively());
      break;
    case Failure::NameIsAFolder:
      ASSERT_TRUE(QDir().mkdir(target));
      break;
    case Failure::WriteCutShort:
      WriteAll(target, earlier);
      // The earlier file has 25 bytes, so the limit is 89: the new file can be begun but not
      // finished.
      limit.emplace(earlier.size() + 64);
      break;
  }
  // Built from folder, not target, because FolderRemoved saves into a subfolder that no longer
  // exists.
  const QString expectedPath = ExportFileName(folder, click, QString::fromLatin1(ext));
  try {
    Save(folder, click);
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QString::fromStdString(e.what()).contains(expectedPath)) << e.what();
  }
  // The limit holds for every file this process writes, so it is lifted as soon as the save is
  // over.
  limit.reset();

  switch (failure) {
    case Failure::FolderRemoved:
      EXPECT_FALSE(QFileInfo::exists(folder));
      break;
    case Failure::NameIsAFolder:
      EXPECT_TRUE(QFileInfo(target).isDir());
      break;
    case Failure::WriteCutShort:
      EXPECT_EQ(ReadAll(target), earlier);
      break;
  }
  // No half-written temporary file stays behind.
  EXPECT_EQ(Entries(Folder()).size(), failure == Failure::FolderRemoved ? 0 : 1)
      << Entries(Folder()).join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFailure,
                         ::testing::Combine(::testing::Values(Failure::FolderRemoved,
                                                              Failure::NameIsAFolder,
                                                              Failure::WriteCutShort),
                                            ::testing::Values(Kind::Csv, Kind::Snapshot)),
                         [](const auto& info) { return CaseName(info.param); });

// The file is written whole but its commit (the rename over the name) fails: the save must not
// pass for a success.
bool FailingCommit(QSaveFile& file) {
  // After cancelWriting, commit returns false and the temporary file is dropped, so the target is
  // not replaced.
  file.cancelWriting();
  return file.commit();
}

class CommitFailure : public ExportTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(CommitFailure, RaisesTheErrorWithThePathAndKeepsWhatWasThere) {
  const Kind kind = GetParam();
  const TDateTime click = At(12, 0, 0);
  const QString target = PathOf(click, kind == Kind::Csv ? ".csv" : ".jpg");
  const QByteArray earlier = "earlier file of this name";
  WriteAll(target, earlier);
  try {
    if (kind == Kind::Csv) {
      SaveCsv(Folder(), OneSlot({20.0, 40.0, 5.0, At(4, 58, 11)}), click, TFormatSettings{},
              FailingCommit);
    } else {
      SaveSnapshot(Folder(), ThinLineChart(), click, FailingCommit);
    }
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QString::fromStdString(e.what()).contains(target)) << e.what();
  }
  EXPECT_EQ(ReadAll(target), earlier);
  // Comparing the whole list also shows that no temporary file stays beside the earlier one.
  EXPECT_EQ(Entries(Folder()), QStringList{QFileInfo(target).fileName()});
}

INSTANTIATE_TEST_SUITE_P(Kinds, CommitFailure, ::testing::Values(Kind::Csv, Kind::Snapshot),
                         [](const auto& info) {
                           return std::string(info.param == Kind::Csv ? "Csv" : "Snapshot");
                         });

// The fallback lies two levels deep and neither level exists, so it must be created with its
// parent, but only once it is needed: the first call must leave it absent. A missing folder and a
// plain file both count as unusable, and the second round finds the fallback already there.
TEST_F(ExportTest, OutputFolderIsTheExecutablesWhenWritableElseDocuments) {
  const QString documents = Folder() + QStringLiteral("/home/Documents");
  const QString plainFile = Folder() + QStringLiteral("/not-a-folder");
  WriteAll(plainFile, "x");

  EXPECT_EQ(DefaultOutputFolder(Folder(), documents), Folder());
  EXPECT_FALSE(QFileInfo::exists(documents));

  for (const QString& unusable : {Folder() + QStringLiteral("/gone"), plainFile}) {
    EXPECT_EQ(DefaultOutputFolder(unusable, documents), documents) << unusable.toStdString();
    EXPECT_TRUE(QFileInfo(documents).isDir());
  }
}

}  // namespace
}  // namespace vx

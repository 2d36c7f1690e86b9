// The trend chart on the 338 x 424 bitmap: figures, labels, header and series, on real pixels.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QImage>
#include <climits>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/Palette.h"
#include "render/TrendChart.h"
#include "sample/history/RecData.h"
#include "tests/render/RecordingTrace.h"

namespace vx {
namespace {

using test::TRecordingTrace;
using test::TTextCall;

// Draws the chart into a 32-bit bitmap and checks the outcome in two ways: by the colour of pixels
// and by the list of text calls recorded from the canvas. A test fills the shared history array
// and index, calls Draw, then reads the picture and the trace, which both hold the latest drawing.
// Where ink must match, the same text is drawn alone on a black bitmap, so no glyph sizes are
// written down here. Expected rows are H minus the truncated share of the scale, 0 to 100 for RH
// and 0 to 50 for Temp; columns are the slot number over 720, scaled to W.
constexpr int W = 338;
constexpr int H = 424;

// A colour the chart itself does not use, so a pixel still showing it after a drawing was not
// painted.
constexpr QRgb kMagenta = qRgb(255, 0, 255);

TDateTime At(int hour, int minute, int second = 0) {
  return DateTimeFromQDateTime(QDateTime(QDate(2026, 12, 15), QTime(hour, minute, second)));
}

// Bounding box of the pixels of one colour inside a region.
std::optional<QRect> InkBox(const QImage& img, QRgb color, const QRect& region) {
  // Stays empty when no pixel matches, which keeps "no ink" distinct from any rectangle. The match
  // is exact, so blended edge pixels would not count.
  std::optional<QRect> box;
  for (int y = region.top(); y <= region.bottom(); ++y) {
    for (int x = region.left(); x <= region.right(); ++x) {
      if (!img.valid(x, y) || img.pixel(x, y) != color) continue;
      box = box ? box->united(QRect(x, y, 1, 1)) : QRect(x, y, 1, 1);
    }
  }
  return box;
}

int Count(const QImage& img, QRgb color, const QRect& region) {
  int n = 0;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x)
      n += img.valid(x, y) && img.pixel(x, y) == color;
  return n;
}

// Grid line k: its row and the row of its labels' cells.
struct TGridRow {
  int k, lineY, labelY;
};
// lineY is H - trunc(H * k / 10): for k = 2, 84.8 becomes 84 and 424 - 84 = 340. The label's cell
// starts 6 rows higher, at 334.
constexpr TGridRow kGrid[] = {{1, 382, 376}, {2, 340, 334}, {3, 297, 291},
                              {4, 255, 249}, {5, 212, 206}, {6, 170, 164},
                              {7, 128, 122}, {8, 85, 79},   {9, 43, 37}};

class TrendChart : public testing::Test {
 protected:
  // In a fresh history the values read as absent: a slot that a test leaves alone prints as -99.0
  // and is passed over by the series.
  TrendChart() { InitRecDataAry(ary_, index_); }

  // Returns a reference to the one shared bitmap, which the next call overwrites. A test that
  // compares two pictures must copy the first into a QImage of its own.
  const QImage& Draw(const TFormatSettings& fs = {}) {
    image_.fill(kMagenta);
    // Drops the calls of an earlier drawing; otherwise FindText could return a stale text at the
    // same position.
    trace_ = {};
    canvas_.SetTrace(&trace_);
    DrawTrendChart(canvas_, W, H, ary_, index_, now_, fs);
    return image_;
  }

  // Where the ink of a text lands when its cell's top-left corner is at (x, y).
  static QRect TextInk(const QString& text, QRgb color, int x, int y) {
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(kBlack);
    TCanvas c(img);
    c.SetBrushColor(kBlack);
    c.SetFontColor(color);
    c.TextOut(x, y, text);
    // Without ink this gives a null rectangle, while InkBox on the chart gives an empty optional.
    // The two compare unequal, so a text missing from both pictures fails the test instead of
    // passing.
    return InkBox(img, color, img.rect()).value_or(QRect());
  }

  // Matches the exact cell corner and returns the first hit, or null. The pointer leads into
  // trace_ and is good until the next Draw, so check it before use and do not keep it.
  const TTextCall* FindText(int x, int y) const {
    for (const TTextCall& t : trace_.Texts)
      if (t.X == x && t.Y == y) return &t;
    return nullptr;
  }

  TRecDataArray ary_;
  int index_ = -1;
  TDateTime now_ = At(4, 58, 12);
  QImage image_{W, H, QImage::Format_RGB32};
  // Built on image_, which must therefore be declared before it.
  TCanvas canvas_{image_};
  TRecordingTrace trace_;
};

TEST_F(TrendChart, GridLinesAndScaleLabelsStandWhereTheFiguresSay) {
  const QImage& img = Draw();
  for (const TGridRow& r : kGrid) {
    SCOPED_TRACE(r.k);
    // The middle line, 50 %RH and 25 degrees, is the red one.
    const QRgb pen = r.k == 5 ? kRed : kBlue;
    // Dotted from x 0: one pixel in the pen colour, two black.
    for (int x = 140; x < 160; ++x) EXPECT_EQ(img.pixel(x, r.lineY), x % 3 == 0 ? pen : kBlack);
    EXPECT_EQ(img.pixel(150, r.lineY - 1), kBlack);
    EXPECT_EQ(img.pixel(150, r.lineY + 1), kBlack);
    EXPECT_EQ(img.pixel(0, r.lineY), pen);
    // Column 6 is a multiple of 3 and would carry a dot, so this fails if the line is drawn over
    // the label.
    EXPECT_NE(img.pixel(6, r.lineY), pen);  // under the label's opaque cell

    const QString rh = QString::number(10 * r.k);
    const QString temp = QString::number(5 * r.k);
    const TTextCall* left = FindText(5, r.labelY);
    const TTextCall* right = FindText(323, r.labelY);
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->Text, rh);
    EXPECT_EQ(right->Text, temp);
    // Tall enough for one label and, with lines about 42 rows apart, clear of its neighbours.
    const QRect band(0, r.labelY - 3, W, 19);
    EXPECT_EQ(InkBox(img, kYellow, band), TextInk(rh, kYellow, 5, r.labelY));
    EXPECT_EQ(InkBox(img, kLime, band), TextInk(temp, kLime, 323, r.labelY));
  }
}

TEST_F(TrendChart, VerticalLinesStandEveryHundredAndTwentySlots) {
  const QImage& img = Draw();
  for (const int x : {56, 112, 168, 225, 281}) {
    // Rows 300 to 335 lie between the grid lines at 340 and 297, so no horizontal dots disturb the
    // check. The pattern counts from H: at row 334, 424 - 334 = 90 is a multiple of 3, hence blue.
    SCOPED_TRACE(x);
    // Dotted upward from the bottom row H, which lies below the bitmap.
    for (int y = 300; y < 336; ++y) {
      EXPECT_EQ(img.pixel(x, y), (H - y) % 3 == 0 ? kBlue : kBlack) << y;
      EXPECT_EQ(img.pixel(x - 1, y), kBlack) << y;
      EXPECT_EQ(img.pixel(x + 1, y), kBlack) << y;
    }
  }
}

TEST_F(TrendChart, EmptyHistoryShowsGridLabelsAndTheAbsentValueOnly) {
  const QImage& img = Draw();
  std::vector<TTextCall> expected;
  for (const TGridRow& r : kGrid) {
    expected.push_back({5, r.labelY, QString::number(10 * r.k)});
    expected.push_back({323, r.labelY, QString::number(5 * r.k)});
  }
  expected.push_back({1, 16, QStringLiteral("[%RH]")});
  expected.push_back({318, 16, QStringLiteral("[\u2103]")});
  expected.push_back({0, 408, QStringLiteral("00:00")});
  expected.push_back(
      {20, 1, QStringLiteral("[ 2026/12/15 04:58:12 ]  -99.0 %RH: -99.0 \u2103: -99.0 \u2103DP")});
  // Compares order as well as content: scale labels in pairs from the bottom up, then the units,
  // the time label and the header last.
  EXPECT_EQ(trace_.Texts, expected);

  EXPECT_EQ(Count(img, kMagenta, img.rect()), 0);  // the background covers the whole bitmap
  EXPECT_EQ(Count(img, kAqua, img.rect()), 0);
  EXPECT_EQ(Count(img, kYellow, QRect(40, 0, W - 40, H)), 0);  // only the scale labels
  EXPECT_EQ(Count(img, kLime, QRect(0, 0, 300, H)), 0);
  EXPECT_EQ(InkBox(img, kWhite, QRect(0, 400, 60, 24)),
            TextInk(QStringLiteral("00:00"), kWhite, 0, 408));
  EXPECT_EQ(InkBox(img, kWhite, QRect(0, 15, 60, 20)),
            TextInk(QStringLiteral("[%RH]"), kWhite, 1, 16));
  EXPECT_EQ(InkBox(img, kWhite, QRect(300, 15, 38, 20)),
            TextInk(QStringLiteral("[\u2103]"), kWhite, 318, 16));
  // Six plain colours and nothing between them: smoothed lines or text would fail here.
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const QRgb p = img.pixel(x, y);
      ASSERT_TRUE(p == kBlack || p == kBlue || p == kRed || p == kYellow || p == kLime ||
                  p == kWhite)
          << x << "," << y;
    }
  }
}

TEST_F(TrendChart, LoadStateDrawsItsSeriesBelowTheBitmap) {
  const QImage empty = Draw();
  // Zero is a present value, unlike the absent one, so this takes another path than the empty
  // history. A zero Stamp must still give no time label at the grid lines, or the pictures would
  // differ.
  ary_ = {};  // every field 0, as at program start
  index_ = 0;
  const QImage& loaded = Draw();
  const TTextCall* header = FindText(20, 1);
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->Text.endsWith(QStringLiteral("  0.0 %RH: 0.0 \u2103: 0.0 \u2103DP")))
      << header->Text.toStdString();
  // Below the header both pictures agree: the three series run along y = H, out of sight.
  EXPECT_EQ(loaded.copy(0, 15, W, H - 15), empty.copy(0, 15, W, H - 15));
}

TEST_F(TrendChart, GapInTheSeriesIsBridgedByOneLine) {
  for (int j = 300; j <= 309; ++j) ary_[j].RH = 35;  // y 276, slot 309 at x 145
  for (int j = 320; j <= 330; ++j) ary_[j].RH = 75;  // y 106, slot 320 at x 150
  index_ = 330;
  const QImage& img = Draw();
  // The rows strictly between both levels: the bridge must touch each one within columns 145 to
  // 150. Counting starts at x 40 to leave out the yellow scale labels.
  for (int y = 107; y < 276; ++y) {
    EXPECT_GT(Count(img, kYellow, QRect(145, y, 6, 1)), 0) << y;
    EXPECT_EQ(Count(img, kYellow, QRect(40, y, 105, 1)), 0) << y;
    EXPECT_EQ(Count(img, kYellow, QRect(151, y, W - 151, 1)), 0) << y;
  }
  EXPECT_EQ(img.pixel(140, 276), kYellow);  // slot 300 starts the series
  EXPECT_EQ(img.pixel(139, 276), kBlack);
}

TEST_F(TrendChart, LonePresentSlotDrawsNothingVisible) {
  ary_[400].RH = 45;
  ary_[400].Temp = 20;
  ary_[400].DP = 10;
  index_ = 400;
  const QImage& img = Draw();
  EXPECT_EQ(Count(img, kYellow, QRect(40, 0, W - 40, H)), 0);
  EXPECT_EQ(Count(img, kLime, QRect(0, 20, 300, H - 20)), 0);
  EXPECT_EQ(Count(img, kAqua, img.rect()), 0);
}

TEST_F(TrendChart, NegativeTemperatureIsInTheHeaderButNotInTheSeries) {
  for (int j = 0; j <= 200; ++j) ary_[j].Temp = 22;  // y 238
  // Plotted, this would pull the line below row 238. Skipped, slots 99 and 101 are joined straight
  // across.
  ary_[100].Temp = -5.5;
  index_ = 100;
  const QImage& img = Draw();
  const TTextCall* header = FindText(20, 1);
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->Text.endsWith(QStringLiteral("-99.0 %RH: -5.5 \u2103: -99.0 \u2103DP")))
      << header->Text.toStdString();
  // The series runs on past index_ to slot 200, at 338 * 200 / 720 = 93.9, so column 93. A line
  // leaves out its end point, which makes 92 the last column to check.
  for (int x = 0; x <= 92; ++x) EXPECT_EQ(img.pixel(x, 238), kLime) << x;
  EXPECT_EQ(Count(img, kLime, QRect(0, 239, 300, H - 239)), 0);
}

TEST_F(TrendChart, SlotsLandOnTheTruncatedColumns) {
  for (int j = 360; j <= 718; ++j) ary_[j].RH = 45;  // y 234
  ary_[719].RH = 90;                                 // y 43
  index_ = 718;
  const QImage& img = Draw();
  // 338 * 360 / 720 is exactly 169 on paper, yet the expected column is 168. Reordering the
  // arithmetic in the chart can move this slot by a pixel.
  EXPECT_EQ(img.pixel(168, 234), kYellow);  // slot 360
  EXPECT_NE(img.pixel(167, 234), kYellow);
  // Slots 718 (337.06) and 719 (337.53) share column 337, so the last line is vertical.
  for (int y = 44; y <= 234; ++y) EXPECT_EQ(img.pixel(337, y), kYellow) << y;  // slot 719
  EXPECT_NE(img.pixel(337, 43), kYellow);  // the end point of the last line
}

TEST_F(TrendChart, TimeLabelsShowTheSlotBeforeEachLineOnceStamped) {
  ary_[0].Stamp = At(10, 0);
  // Slot 120k - 1 also keeps k = 6 inside the history: 719 is the last slot.
  for (int k = 1; k <= 6; ++k) ary_[120 * k - 1].Stamp = At(10, k);
  ary_[120].Stamp = At(11, 30);  // the slot after the line is not the one shown
  index_ = 600;
  const QImage& img = Draw();
  const std::pair<int, const char*> want[] = {{0, "10:00"},   {56, "10:01"},  {112, "10:02"},
                                              {168, "10:03"}, {225, "10:04"}, {281, "10:05"},
                                              {337, "10:06"}};
  for (const auto& [x, text] : want) {
    const TTextCall* call = FindText(x, H - 16);
    ASSERT_TRUE(call) << x;
    EXPECT_EQ(call->Text, QString::fromLatin1(text));
  }
  EXPECT_EQ(InkBox(img, kWhite, QRect(50, 400, 45, 24)),
            TextInk(QStringLiteral("10:01"), kWhite, 56, 408));

  // Unstamped slots get no label.
  InitRecDataAry(ary_, index_);
  ary_[359].Stamp = At(10, 3);
  Draw();
  int labels = 0;
  for (const TTextCall& t : trace_.Texts) labels += t.Y == H - 16;
  // The label of slot 0 is drawn even without a stamp, as 00:00; the other belongs to slot 359,
  // just before the line at 168.
  EXPECT_EQ(labels, 2);
  EXPECT_TRUE(FindText(0, H - 16));
  EXPECT_TRUE(FindText(168, H - 16));
}

TEST_F(TrendChart, HeaderFollowsTheRegionalSettings) {
  // The order is Temp, RH, DP, while the header prints RH first. 45.25 must round up to 45,3, and
  // -0.04 must print as 0,0 without a minus sign.
  ary_[5] = {0.04, 45.25, -0.04, At(10, 0)};
  index_ = 5;
  const TFormatSettings fs{u'.', u'.', u','};
  Draw(fs);
  const TTextCall* header = FindText(20, 1);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->Text,
            QStringLiteral("[ 2026.12.15 04.58.12 ]  45,3 %RH: 0,0 \u2103: 0,0 \u2103DP"));
  const TTextCall* label = FindText(0, H - 16);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->Text, QStringLiteral("00.00"));
}

TEST_F(TrendChart, HeaderReadsOnlySlotsOfTheHistory) {
  ary_[0] = {21.5, 40.0, 7.5, At(10, 0)};
  ary_[719] = {1.0, 2.0, 3.0, At(10, 6)};
  // 0 and 719 are the outermost valid indices; those beyond must give absent values instead of
  // reading outside the array.
  const std::pair<int, const char*> cases[] = {
      {-1, "-99.0 %RH: -99.0 \u2103: -99.0 \u2103DP"},
      {0, "40.0 %RH: 21.5 \u2103: 7.5 \u2103DP"},
      {719, "2.0 %RH: 1.0 \u2103: 3.0 \u2103DP"},
      {720, "-99.0 %RH: -99.0 \u2103: -99.0 \u2103DP"},
      {INT_MIN, "-99.0 %RH: -99.0 \u2103: -99.0 \u2103DP"},
  };
  for (const auto& [index, suffix] : cases) {
    index_ = index;
    Draw();
    const TTextCall* header = FindText(20, 1);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->Text.endsWith(QString::fromUtf8(suffix)))
        << index << ": " << header->Text.toStdString();
  }
}

TEST_F(TrendChart, EveryCallRepaintsTheWholePicture) {
  for (int j = 0; j < 300; ++j) ary_[j] = {20.0 + j % 7, 40.0 + j % 11, 10.0 + j % 5, At(10, 0)};
  index_ = 299;
  const QImage first = Draw();
  TRecDataArray other;
  for (auto& r : other) r = {45, 95, 30, At(12, 0)};
  std::swap(ary_, other);
  Draw();
  std::swap(ary_, other);
  // Leaves foreign colours in the canvas and the other picture in the bitmap. The direct call
  // skips the fill in Draw, so anything the chart fails to set or repaint shows up in the
  // comparison.
  canvas_.SetPenColor(kMagenta);
  canvas_.SetBrushColor(kMagenta);
  canvas_.SetFontColor(kMagenta);
  DrawTrendChart(canvas_, W, H, ary_, index_, now_, {});
  EXPECT_EQ(image_, first);
}

TEST_F(TrendChart, AbsurdValuesAreClippedAtTheEdges) {
  // Far beyond the range of int, so the value has to be limited before it becomes a row.
  for (int j = 0; j < 719; ++j) ary_[j].RH = j % 2 ? 1e300 : 50;
  ary_[10].Temp = std::numeric_limits<double>::infinity();
  ary_[11].Temp = 20;
  ary_[12].DP = std::numeric_limits<double>::quiet_NaN();
  index_ = 12;
  const QImage& img = Draw();
  // Every other slot shoots off the top: the columns in between are yellow from the 50 % row up.
  EXPECT_EQ(img.pixel(150, 0), kYellow);
  EXPECT_EQ(img.pixel(150, 211), kYellow);
  EXPECT_EQ(Count(img, kMagenta, img.rect()), 0);
}

}  // namespace
}  // namespace vx

// Seven-segment glyphs: the glyph table, the exact corners and boxes with the panel scales, and
// the pixels they produce.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "render/Draw7SegStringUnit.h"
#include "render/Palette.h"
#include "render/ValuePanel.h"
#include "tests/render/PolygonGeometry.h"
#include "tests/render/RecordingTrace.h"

namespace vx {
namespace {

using test::DistanceToOutline;
using test::InsidePolygon;

using test::TRecordingTrace;
using test::TRect4;

// Checks seven-segment drawing in three layers: the character-to-pattern table, the integer
// positions of cells and bars, and the pixels that result. Most drawing tests attach a
// TRecordingTrace to a TCanvas before the call, then compare the recorded fills, polygons and
// ellipses with figures for a 409 x 137 panel, or use those shapes as a map of where ink must be.
// The corner constants feed kStringCases, whose entries each run through the parameterized tests.
// Magenta fills mark the pixels that a drawing call left untouched.
constexpr QRgb kMagenta = qRgb(255, 0, 255);

// One character and its expected pattern, written in two independent notations so that a slip in
// one of them shows up as a disagreement between the two.
struct TGlyphRow {
  const char16_t* ch;
  const char* pattern;
  const char* lit;  // the same pattern spelt as the letters of its lit segments
};

// Position in the pattern is the segment letter: index 0 is a, index 6 is g. The point is the
// exception, with "." as its whole pattern and no lit letters. Upper and lower case are separate
// rows because their shapes can differ, as with c and C.
constexpr TGlyphRow kGlyphs[] = {
    {u"0", "1111110", "abcdef"},  {u"1", "0110000", "bc"},
    {u"2", "1101101", "abdeg"},   {u"3", "1111001", "abcdg"},
    {u"4", "0110011", "bcfg"},    {u"5", "1011011", "acdfg"},
    {u"6", "1011111", "acdefg"},  {u"7", "1110010", "abcf"},
    {u"8", "1111111", "abcdefg"}, {u"9", "1111011", "abcdfg"},
    {u"-", "0000001", "g"},       {u"+", "0110001", "bcg"},
    {u"=", "0001001", "dg"},      {u".", ".", ""},
    {u"a", "0011101", "cdeg"},    {u"b", "0011111", "cdefg"},
    {u"c", "0001101", "deg"},     {u"d", "0111101", "bcdeg"},
    {u"e", "1001111", "adefg"},   {u"f", "1000111", "aefg"},
    {u"g", "1111011", "abcdfg"},  {u"h", "0010111", "cefg"},
    {u"i", "0010000", "c"},       {u"j", "0111000", "bcd"},
    {u"k", "0010111", "cefg"},    {u"l", "0110000", "bc"},
    {u"m", "0010101", "ceg"},     {u"n", "0010101", "ceg"},
    {u"o", "0011101", "cdeg"},    {u"p", "1100111", "abefg"},
    {u"q", "1110011", "abcfg"},   {u"r", "0000101", "eg"},
    {u"s", "1011011", "acdfg"},   {u"t", "0001111", "defg"},
    {u"u", "0011100", "cde"},     {u"v", "0011100", "cde"},
    {u"w", "0011100", "cde"},     {u"x", "0011100", "cde"},
    {u"y", "0100111", "befg"},    {u"z", "1101101", "abdeg"},
    {u"A", "1110111", "abcefg"},  {u"B", "0011111", "cdefg"},
    {u"C", "1001110", "adef"},    {u"D", "0111101", "bcdeg"},
    {u"E", "1001111", "adefg"},   {u"F", "1000111", "aefg"},
    {u"G", "1010111", "acefg"},   {u"H", "0110111", "bcefg"},
    {u"I", "0110000", "bc"},      {u"J", "0111100", "bcde"},
    {u"K", "0110110", "bcef"},    {u"L", "0001110", "def"},
    {u"M", "1110110", "abcef"},   {u"N", "1110110", "abcef"},
    {u"O", "1111110", "abcdef"},  {u"P", "1100111", "abefg"},
    {u"Q", "1111110", "abcdef"},  {u"R", "1110111", "abcefg"},
    {u"S", "1011011", "acdfg"},   {u"T", "1000110", "aef"},
    {u"U", "0111110", "bcdef"},   {u"V", "0111110", "bcdef"},
    {u"W", "0111110", "bcdef"},   {u"X", "0110111", "bcefg"},
    {u"Y", "0100111", "befg"},    {u"Z", "0101101", "bdeg"},
};

// Compares the function with the table and also the table with itself. The count of 66 is 10
// digits, 4 signs and 2 x 26 letters, so a dropped row stops compilation.
TEST(CharTo7Seg, EveryGlyphOfTheFont) {
  static_assert(std::size(kGlyphs) == 66);
  for (const TGlyphRow& row : kGlyphs) {
    const QString ch = QString::fromUtf16(row.ch);
    EXPECT_EQ(CharTo7Seg(ch), QString::fromLatin1(row.pattern)) << ch.toStdString();
    // The point has no seven-digit pattern to rebuild, so the letter check does not apply to it.
    if (ch == u".") continue;
    std::string fromLit(7, '0');
    // Each letter sets the digit at its distance from 'a': "bc" for the digit 1 sets indices 1 and
    // 2 and gives 0110000.
    for (const char* s = row.lit; *s; ++s) fromLit[static_cast<size_t>(*s - 'a')] = '1';
    EXPECT_EQ(fromLit, row.pattern) << ch.toStdString();
  }
}

// Completes the table test: 66 known characters give a pattern, so a total of exactly 66 over the
// 16-bit range leaves no room for another one.
TEST(CharTo7Seg, NoOtherCharacterHasAGlyph) {
  int glyphs = 0;
  // The counter is wider than 16 bits on purpose. A char16_t would wrap from 0xffff to 0 and the
  // loop would never end.
  for (char32_t u = 0; u <= 0xffff; ++u) {
    const QChar ch(static_cast<char16_t>(u));
    glyphs += !CharTo7Seg(QStringView(&ch, 1)).isEmpty();
  }
  EXPECT_EQ(glyphs, 66);
}

// Pins the lookup to the first character without skipping anything: "12" gives the pattern of 1,
// while " 5" gives nothing because the space comes first. Look-alikes such as full-width or
// Arabic-Indic digits are not mapped to their ASCII counterparts.
TEST(CharTo7Seg, OnlyTheFirstCharacterCountsAndUnknownOnesAreEmpty) {
  const std::pair<QString, QString> cases[] = {
      {QString(), QString()},
      {QStringLiteral("12"), QStringLiteral("0110000")},
      {QStringLiteral(".5"), QStringLiteral(".")},
      {QStringLiteral(" 5"), QString()},
      {QStringLiteral("_"), QString()},
      {QStringLiteral(","), QString()},
      {QStringLiteral("%"), QString()},
      {QStringLiteral("\u00b0"), QString()},
      {QStringLiteral("\u0663"), QString()},  // Arabic-Indic three
      {QStringLiteral("\uff10"), QString()},  // full-width zero
      {QStringLiteral("\u00e9"), QString()},
      {QStringLiteral("C"), QStringLiteral("1001110")},
      {QStringLiteral("c"), QStringLiteral("0001101")},
      {QStringLiteral("Z"), QStringLiteral("0101101")},
      {QStringLiteral("z"), QStringLiteral("1101101")},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CharTo7Seg(in), want) << in.toStdString();
}

// Cell spacing is 9.0 * 10.9 = 98.1 pixels, and the offset is truncated from the full product for
// each cell, not added up from rounded steps. Cell 9 therefore starts at 882 (from 882.9), where
// nine steps of 98 would also give 882 but cell widths alone would hide the special value at cell
// 10.
TEST(Draw7Seg, ProductsAreTruncatedInExtendedPrecision) {
  // 10.9 held as a long double lies just below 10.9, so cell 10 starts at 980, not 981.
  const int want[] = {0, 98, 196, 294, 392, 490, 588, 686, 784, 882, 980};
  for (int k = 0; k <= 10; ++k) {
    EXPECT_EQ(CellCorner(9.0, 8.0, k, 100, 10), QPoint(198 + want[k], 123)) << k;
  }
  // Cell -1 lands back on the origin: the offset -98.1 truncates toward zero to -98, and 198 - 98
  // = 100. Rounding downward would give 99.
  EXPECT_EQ(CellCorner(9.0, 8.0, -1, 100, 10), QPoint(100, 123));
  // The same truncation applies to a width: 4 * 98.1 = 392.4 becomes 392.
  EXPECT_EQ(CellsWidth(9.0, 4), 392);
}

using TCorners = std::array<QPoint, 6>;

// One text with what drawing it must record. The number of polygons is checked in full, while
// exact corners are given for chosen polygons only. Polygons are numbered across the whole text,
// in cell order and then in pattern order, so the first bar of a glyph has the number of bars lit
// before it. In "45.3" the 4 lights four bars and the 5 lights five, so the 3 starts at number 9.
struct TStringCase {
  const char* name;
  QString text;
  int alignWidth;
  TRect4 background;
  size_t polygons;
  std::vector<std::pair<size_t, TCorners>> named;  // polygon number, its corners
  std::vector<TRect4> points;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TStringCase. Failures then print the case name instead of raw bytes.
void PrintTo(const TStringCase& c, std::ostream* os) {
  *os << c.name;
}

// Shifts a copy sideways, so the shared corner constants stay as they are. Only x changes because
// the cells of a text stand on one row.
TCorners Moved(TCorners c, int dx) {
  for (QPoint& p : c) p.rx() += dx;
  return c;
}

// These corners are absolute pixels for scales 9.0 and 8.0 with origin (100, 10), the arguments
// used by the fixture. Changing any of those arguments invalidates them.
const TCorners kMiddleBarCell0{QPoint(128, 67), QPoint(139, 59), QPoint(167, 59),
                               QPoint(174, 66), QPoint(164, 74), QPoint(135, 74)};
const TCorners kTopBarCell2{QPoint(328, 12), QPoint(331, 10), QPoint(386, 10),
                            QPoint(387, 11), QPoint(368, 25), QPoint(341, 25)};
const TCorners kUpperRightBarCell0{QPoint(194, 14), QPoint(196, 16), QPoint(188, 56),
                                   QPoint(178, 64), QPoint(171, 57), QPoint(177, 27)};

// A background is 100 pixels plus the width of the cells: three cells give 100 + 294 = 394. The
// point takes no cell, so "45.3" has three, but a space or a comma takes one even though it lights
// nothing. With alignWidth 300 the three cells are pushed right by 300 - 294 = 6, which moves the
// bars and the point but leaves the background box at 394.
const TStringCase kStringCases[] = {
    {"FortyFivePointThree",
     QStringLiteral("45.3"),
     0,
     {0, 0, 394, 124},
     14,
     {{0, kUpperRightBarCell0}, {9, kTopBarCell2}},
     {{279, 107, 299, 127}}},
    {"NoValue",
     QStringLiteral("--.-"),
     0,
     {0, 0, 394, 124},
     3,
     {{0, kMiddleBarCell0}, {1, Moved(kMiddleBarCell0, 98)}, {2, Moved(kMiddleBarCell0, 196)}},
     {{279, 107, 299, 127}}},
    {"Hundred", QStringLiteral("100.0"), 0, {0, 0, 492, 124}, 20, {}, {{377, 107, 397, 127}}},
    {"PointFirst",
     QStringLiteral(".5"),
     0,
     {0, 0, 198, 124},
     5,
     {{0, Moved(kTopBarCell2, -196)}},
     {{83, 107, 103, 127}}},
    {"Empty", QString(), 0, {0, 0, 100, 124}, 0, {}, {}},
    {"SpaceTakesACell", QStringLiteral("1 2"), 0, {0, 0, 394, 124}, 7, {{2, kTopBarCell2}}, {}},
    {"CommaTakesACell",
     QStringLiteral("12,3"),
     0,
     {0, 0, 492, 124},
     12,
     {{7, Moved(kTopBarCell2, 98)}},
     {}},
    {"AlignedRight",
     QStringLiteral("12.3"),
     300,
     {0, 0, 394, 124},
     12,
     {{7, Moved(kTopBarCell2, 6)}},
     {{285, 107, 305, 127}}},
};

// Draws the current case on a fresh magenta image and keeps the image, the canvas and the recorded
// calls for the test body.
class Draw7SegPanelText : public testing::TestWithParam<TStringCase> {
 protected:
  void Draw(QRgb seg, QRgb line) {
    image_ = QImage(409, 137, QImage::Format_RGB32);
    image_.fill(kMagenta);
    // The canvas is built only now because image_ has just been replaced, and it must be set up on
    // the image that is about to be drawn.
    canvas_ = std::make_unique<TCanvas>(image_);
    canvas_->SetTrace(&trace_);
    Draw7SegString(*canvas_, kBlack, seg, line, GetParam().text, 9.0, 8.0, 100, 10,
                   GetParam().alignWidth);
  }

  QImage image_;
  std::unique_ptr<TCanvas> canvas_;
  TRecordingTrace trace_;
};

// Exact integer comparison without tolerance. Pen and brush share one colour here since only the
// recorded geometry matters.
TEST_P(Draw7SegPanelText, CornersAndBoxesAreExact) {
  const TStringCase& c = GetParam();
  Draw(kYellow, kYellow);
  ASSERT_EQ(trace_.Fills.size(), 1u);
  EXPECT_EQ(trace_.Fills[0], c.background);
  // This has to be an assertion that stops the test: the loop below indexes the recorded polygons
  // and would run past the end if there were too few.
  ASSERT_EQ(trace_.Polygons.size(), c.polygons);
  for (const auto& [index, corners] : c.named) {
    EXPECT_EQ(trace_.Polygons[index], std::vector<QPoint>(corners.begin(), corners.end()))
        << "polygon " << index;
  }
  EXPECT_EQ(trace_.Ellipses, c.points);
}

// Uses the recorded outlines as the reference for the pixels. Yellow fill and red outline are kept
// apart so that a fill spilling over an edge, or a missing edge, can be seen.
TEST_P(Draw7SegPanelText, InkFillsTheOutlinesAndTheBackgroundStaysBlack) {
  const TStringCase& c = GetParam();
  Draw(kYellow, kRed);
  // R and B are exclusive, whereas a QRect built from two points includes the second one, hence
  // the - 1.
  const QRect background(QPoint(c.background.L, c.background.T),
                         QPoint(c.background.R - 1, c.background.B - 1));
  for (int y = 0; y < image_.height(); ++y) {
    for (int x = 0; x < image_.width(); ++x) {
      bool deepInside = false;
      bool near = false;
      for (const std::vector<QPoint>& poly : trace_.Polygons) {
        const double d = DistanceToOutline(poly, x, y);
        // The two limits leave a band along each outline where no colour is demanded, because
        // rasterizing a slanted edge may put a pixel on either side. Pixels at least 1.0 inside
        // must be filled, and pixels 1.5 or more away from an outline must be background.
        if (d < 1.5) near = true;
        if (InsidePolygon(poly, x, y) && d >= 1.0) deepInside = true;
      }
      for (const TRect4& e : trace_.Ellipses) {
        if (x >= e.L - 1 && x <= e.R && y >= e.T - 1 && y <= e.B) near = true;
      }
      const QRgb p = image_.pixel(x, y);
      if (deepInside) {
        EXPECT_EQ(p, kYellow) << x << "," << y;
      } else if (!near) {
        EXPECT_EQ(p, background.contains(x, y) ? kBlack : kMagenta) << x << "," << y;
      }
    }
  }
  for (const std::vector<QPoint>& poly : trace_.Polygons) {
    for (const QPoint& corner : poly) {
      // Corners can lie off the image: the last cell of "100.0" reaches x 490 on an image 409
      // wide.
      if (image_.valid(corner)) {
        EXPECT_EQ(image_.pixel(corner), kRed) << corner.x();
      }
    }
  }
  for (const TRect4& e : trace_.Ellipses) {
    const int cx = (e.L + e.R) / 2;
    const int cy = (e.T + e.B) / 2;
    EXPECT_EQ(image_.pixel(cx, cy), kYellow);
    EXPECT_EQ(image_.pixel(e.L, cy), kRed);
    // One pixel left of the box must be untouched by the point, which fixes its left edge exactly.
    EXPECT_EQ(image_.pixel(e.L - 1, cy), background.contains(e.L - 1, cy) ? kBlack : kMagenta);
  }
}

// Replays the recorded colour changes, starting from the canvas defaults, and fails when a colour
// is handed over that was already set.
TEST_P(Draw7SegPanelText, ColoursAreHandedOverOnlyWhenTheyChange) {
  Draw(kYellow, kRed);
  QRgb pen = qRgb(0, 0, 0);  // a fresh canvas: black pen, white brush
  QRgb brush = qRgb(255, 255, 255);
  for (const QRgb c : trace_.PenColors) {
    EXPECT_NE(c, pen);
    pen = c;
  }
  for (const QRgb c : trace_.BrushColors) {
    EXPECT_NE(c, brush);
    brush = c;
  }
  // Red for the pen is one change at most. The brush needs two at most, black for the background
  // and then yellow for the ink.
  EXPECT_LE(trace_.PenColors.size(), 1u);
  EXPECT_LE(trace_.BrushColors.size(), 2u);
  const bool lit = !trace_.Polygons.empty() || !trace_.Ellipses.empty();
  // A text without bars or points never needs the ink brush, so the black of the background is
  // still set at the end.
  EXPECT_EQ(canvas_->BrushColor(), lit ? kYellow : kBlack);
  if (!GetParam().text.isEmpty()) {
    EXPECT_EQ(canvas_->PenColor(), kRed);
  }
}

INSTANTIATE_TEST_SUITE_P(PanelScales, Draw7SegPanelText, testing::ValuesIn(kStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Four cells are wider than the panel, so the last zero is clipped to its left edge. The test
// records that this strip still shows ink.
TEST(Draw7Seg, LastCellOfAHundredIsMostlyOutsideThePanel) {
  QImage img(409, 137, QImage::Format_RGB32);
  TCanvas canvas(img);
  TRecordingTrace trace;
  canvas.SetTrace(&trace);
  Draw7SegString(canvas, kBlack, kYellow, kYellow, QStringLiteral("100.0"), 9.0, 8.0, 100, 10, 0);
  ASSERT_EQ(trace.Polygons.size(), 20u);
  int minX = INT_MAX, maxX = INT_MIN;
  // The 1 and the first two zeros take 2 + 6 + 6 = 14 polygons, which makes 14 to 19 the six bars
  // of the last zero.
  for (size_t i = 14; i < 20; ++i) {
    for (const QPoint& p : trace.Polygons[i]) {
      minX = std::min(minX, p.x());
      maxX = std::max(maxX, p.x());
    }
  }
  EXPECT_EQ(minX, 401);
  EXPECT_EQ(maxX, 490);
  int inkColumns = 0;
  // Only columns 401 to 408 of the glyph are on the image, and each of these 8 must hold at least
  // one yellow pixel.
  for (int x = 401; x < 409; ++x) {
    bool ink = false;
    for (int y = 0; y < 137; ++y) ink = ink || img.pixel(x, y) == kYellow;
    inkColumns += ink;
  }
  EXPECT_EQ(inkColumns, 8);
}

// A leading "." draws the point and ends the matter, whatever follows. Otherwise a '1' in one of
// the first seven places lights that bar; other characters, missing places and anything past the
// seventh draw nothing.
TEST(Draw7Seg, CharDrawsThePointOrTheLitSegmentsOnly) {
  struct TCase {
    QString pattern;
    size_t polygons;
    size_t points;
  };
  const TCase cases[] = {
      {QStringLiteral("."), 0, 1},           {QStringLiteral(".1111111"), 0, 1},
      {QStringLiteral("0000000"), 0, 0},     {QString(), 0, 0},
      {QStringLiteral("1"), 1, 0},           {QStringLiteral("1111111"), 7, 0},
      {QStringLiteral("11111111111"), 7, 0}, {QStringLiteral("x1x1x1x"), 3, 0},
  };
  for (const TCase& c : cases) {
    QImage img(409, 137, QImage::Format_RGB32);
    TCanvas canvas(img);
    TRecordingTrace trace;
    canvas.SetTrace(&trace);
    Draw7SegChar(canvas, kYellow, kYellow, c.pattern, 9.0, 8.0, 0, 100, 10);
    EXPECT_EQ(trace.Polygons.size(), c.polygons) << c.pattern.toStdString();
    EXPECT_EQ(trace.Ellipses.size(), c.points) << c.pattern.toStdString();
    // Painting the background is left to Draw7SegString, so a single character never wipes out its
    // neighbours.
    EXPECT_TRUE(trace.Fills.empty());
  }
}

// Huge, negative and NaN scales must saturate instead of overflowing, since converting an
// out-of-range floating value to int is undefined in C++.
TEST(Draw7Seg, AbsurdScalesAreHeldToTheIntRange) {
  QImage img(50, 50, QImage::Format_RGB32);
  img.fill(kMagenta);
  TCanvas canvas(img);
  Draw7SegString(canvas, kBlack, kYellow, kYellow, QStringLiteral("88.8"), 1e300, 1e300, 0, 0,
                 INT_MAX);
  // The background reaches past the canvas on both axes, so nothing of the old picture is left.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) EXPECT_NE(img.pixel(x, y), kMagenta) << x << "," << y;
  EXPECT_EQ(CellsWidth(1e300, 4), INT_MAX);
  EXPECT_EQ(CellsWidth(-1e300, 4), INT_MIN);
  EXPECT_EQ(CellsWidth(std::nan(""), 4), 0);
  // The origin is INT_MAX as well, so adding the already saturated offset to it must be held at
  // the limit too.
  EXPECT_EQ(CellCorner(1e300, 1.0, INT_MAX, INT_MAX, 0).x(), INT_MAX);
}

// Runs the whole panel path with each panel colour. Two fills at least are expected: the full
// panel first, then the background of the text.
TEST(ValuePanel, PaintsTheWholePanelBlackThenTheGlyphs) {
  struct TCase {
    QString text;
    QRgb color;
  };
  const TCase cases[] = {{QStringLiteral("--.-"), kHumidityPanelColor},
                         {QStringLiteral("23.4"), kTemperaturePanelColor},
                         {QStringLiteral("100.0"), kDewPointPanelColor}};
  for (const TCase& c : cases) {
    QImage img(409, 137, QImage::Format_RGB32);
    img.fill(kMagenta);
    TCanvas canvas(img);
    TRecordingTrace trace;
    canvas.SetTrace(&trace);
    DrawValuePanel(canvas, 409, 137, c.text, c.color);
    ASSERT_GE(trace.Fills.size(), 2u);
    EXPECT_EQ(trace.Fills[0], (TRect4{0, 0, 409, 137}));
    int ink = 0;
    for (int y = 0; y < 137; ++y) {
      for (int x = 0; x < 409; ++x) {
        const QRgb p = img.pixel(x, y);
        // Exactly two colours may occur. This catches uncovered magenta and also any blended edge
        // pixel, so outlines and fill must be drawn in the same colour without smoothing.
        ASSERT_TRUE(p == kBlack || p == c.color) << x << "," << y;
        ink += p == c.color;
      }
    }
    EXPECT_GT(ink, 1000);
    // Ink from y 10 to the base line at 123, nothing above or below.
    for (int x = 0; x < 409; ++x) {
      EXPECT_EQ(img.pixel(x, 9), kBlack);
      EXPECT_EQ(img.pixel(x, 128), kBlack);
    }
  }
  QImage img(409, 137, QImage::Format_RGB32);
  TCanvas canvas(img);
  DrawValuePanel(canvas, 409, 137, QStringLiteral("--.-"), kHumidityPanelColor);
  // These probes repeat at the cell spacing: 151, 151 + 98 and 151 + 196 hit the middle bars of
  // the three dashes.
  EXPECT_EQ(img.pixel(151, 66), kHumidityPanelColor);  // middle bar of cell 0
  EXPECT_EQ(img.pixel(249, 66), kHumidityPanelColor);
  EXPECT_EQ(img.pixel(347, 66), kHumidityPanelColor);
  EXPECT_EQ(img.pixel(288, 117), kHumidityPanelColor);  // the point
  EXPECT_EQ(img.pixel(151, 30), kBlack);                // no top bar
}

// Every pixel a glyph covers, outline included, is the panel's colour. The ink is found apart
// from the read-out's colours: the outlines the panel asked for are drawn again, white on black,
// and the two pictures must agree pixel for pixel.
TEST(ValuePanel, EveryInkPixelHasThePanelsColour) {
  struct TCase {
    QString text;
    QRgb color;
  };
  const TCase cases[] = {{QStringLiteral("23.4"), kTemperaturePanelColor},
                         {QStringLiteral("--.-"), kHumidityPanelColor},
                         {QStringLiteral("100.0"), kDewPointPanelColor}};
  constexpr int kWidth = 409;
  constexpr int kHeight = 137;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QImage panel(kWidth, kHeight, QImage::Format_RGB32);
    panel.fill(kMagenta);
    TCanvas panelCanvas(panel);
    TRecordingTrace trace;
    panelCanvas.SetTrace(&trace);
    DrawValuePanel(panelCanvas, kWidth, kHeight, c.text, c.color);

    QImage ink(kWidth, kHeight, QImage::Format_RGB32);
    TCanvas inkCanvas(ink);
    // The reference image starts black, and the brush turns white only after that fill. Pen and
    // brush are both white so that the outline counts as ink.
    inkCanvas.SetBrushColor(kBlack);
    inkCanvas.FillRect(0, 0, kWidth, kHeight);
    inkCanvas.SetPenColor(kWhite);
    inkCanvas.SetBrushColor(kWhite);
    // Replays what the panel asked for, so a misplaced glyph would pass here. Positions are the
    // business of the corner tests; this one compares colours only.
    for (const std::vector<QPoint>& polygon : trace.Polygons) inkCanvas.Polygon(polygon);
    for (const TRect4& e : trace.Ellipses) inkCanvas.Ellipse(e.L, e.T, e.R, e.B);

    int inkPixels = 0;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool isInk = ink.pixel(x, y) == kWhite;
        inkPixels += isInk;
        const QRgb want = isInk ? c.color : kBlack;
        // The short circuit counts mismatches only, and the limit of 5 keeps the log readable
        // while the total is still reported below.
        if (panel.pixel(x, y) != want && ++wrong <= 5) {
          ADD_FAILURE() << x << "," << y << (isInk ? " ink" : " background") << ": " << std::hex
                        << panel.pixel(x, y) << " instead of " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "of " << inkPixels << " ink pixels";
    // Guards against an empty trace, for which two black pictures would agree and the comparison
    // would prove nothing.
    EXPECT_GT(inkPixels, 1000);
  }
}

}  // namespace
}  // namespace vx

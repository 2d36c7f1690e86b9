// The canvas rules, checked on the pixels of a real image.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <ostream>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "platform/gui/Canvas.h"
#include "platform/gui/ImageBox.h"
#include "render/Palette.h"
#include "tests/render/PolygonGeometry.h"

namespace vx {
namespace {

using test::DistanceToOutline;
using test::InsidePolygon;

constexpr QRgb kGreen = kLime;

QImage WhiteImage(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so it is filled before anything is compared with white.
  img.fill(kWhite);
  return img;
}

using TPixelSet = std::set<std::pair<int, int>>;

// Every pixel whose colour is not white.
TPixelSet Inked(const QImage& img) {
  TPixelSet s;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != kWhite) s.insert({x, y});
  return s;
}

TEST(Canvas, FillRectLeavesOutRightAndBottomEdges) {
  QImage img = WhiteImage(10, 10);
  TCanvas c(img);
  c.SetBrushColor(kRed);
  c.FillRect(2, 3, 5, 7);
  TPixelSet expected;
  // Columns 2 to 4 and rows 3 to 6 make 12 pixels; column 5 and row 7 stay white.
  for (int y = 3; y < 7; ++y)
    for (int x = 2; x < 5; ++x) expected.insert({x, y});
  EXPECT_EQ(Inked(img), expected);
  EXPECT_EQ(img.pixel(2, 3), kRed);
  EXPECT_EQ(img.pixel(4, 6), kRed);
}

TEST(Canvas, FillRectClipsAndIgnoresEmptyRectangles) {
  QImage img = WhiteImage(10, 10);
  TCanvas c(img);
  c.SetBrushColor(kRed);
  c.FillRect(5, 5, 5, 9);  // no width
  c.FillRect(6, 6, 2, 2);  // inverted
  EXPECT_TRUE(Inked(img).empty());
  // The width from INT_MIN to INT_MAX does not fit an int, so the edges have to be clipped before
  // they are subtracted. Ten columns in rows 0 and 1 are left, 20 pixels.
  c.FillRect(INT_MIN, -3, INT_MAX, 2);
  EXPECT_EQ(Inked(img).size(), 20u);  // rows 0 and 1 only
  EXPECT_EQ(img.pixel(9, 1), kRed);
  EXPECT_EQ(img.pixel(0, 2), kWhite);
}

struct TLineCase {
  const char* name;
  QPoint from, to;
  std::vector<std::pair<int, int>> pixels;
};

// GoogleTest finds this by the argument's type and shows the case's name in place of its raw
// bytes.
void PrintTo(const TLineCase& c, std::ostream* os) {
  *os << c.name;
}

class CanvasLine : public testing::TestWithParam<TLineCase> {};

TEST_P(CanvasLine, PaintsEveryPixelButTheEndPoint) {
  const TLineCase& p = GetParam();
  QImage img = WhiteImage(12, 12);
  TCanvas c(img);
  c.SetPenColor(kBlue);
  c.MoveTo(p.from.x(), p.from.y());
  c.LineTo(p.to.x(), p.to.y());
  // Compared as sets, so the order of the pixels in a case does not matter, but a missing or an
  // extra pixel does.
  EXPECT_EQ(Inked(img), TPixelSet(p.pixels.begin(), p.pixels.end()));
  // A line may start outside the image, where there is no pixel to look at. The end points of all
  // cases lie inside.
  if (img.valid(p.from)) {
    EXPECT_EQ(img.pixel(p.from), kBlue);
  }
  EXPECT_EQ(img.pixel(p.to), kWhite);
  EXPECT_EQ(c.PenPos(), p.to);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CanvasLine,
    testing::Values(
        TLineCase{"Rightward", {1, 2}, {5, 2}, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        TLineCase{"Leftward", {5, 2}, {1, 2}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        TLineCase{"Downward", {3, 1}, {3, 4}, {{3, 1}, {3, 2}, {3, 3}}},
        TLineCase{"Upward", {3, 4}, {3, 1}, {{3, 4}, {3, 3}, {3, 2}}},
        TLineCase{"Diagonal", {0, 0}, {4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        TLineCase{"AntiDiagonal", {4, 0}, {0, 4}, {{4, 0}, {3, 1}, {2, 2}, {1, 3}}},
        TLineCase{"Shallow", {0, 0}, {6, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
        TLineCase{"Steep", {1, 6}, {3, 0}, {{1, 6}, {1, 5}, {2, 4}, {2, 3}, {2, 2}, {3, 1}}},
        TLineCase{"StartsOffImage", {-3, 2}, {3, 2}, {{0, 2}, {1, 2}, {2, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Canvas, LineFarOffTheImageIsClippedAndEndsQuickly) {
  QImage img = WhiteImage(12, 12);
  TCanvas c(img);
  c.SetPenColor(kBlue);
  c.MoveTo(0, 5);
  // Stepping through every pixel would take over two thousand million steps, so the part off the
  // image has to be skipped by arithmetic. The next line goes further: its differences do not fit
  // an int.
  c.LineTo(5, INT_MIN);
  c.MoveTo(INT_MIN, INT_MIN);
  c.LineTo(INT_MAX, INT_MAX);
  const TPixelSet ink = Inked(img);
  // Five columns spread over some two thousand million rows do not show in the first six, so the
  // line stays in column 0.
  for (int y = 0; y <= 5; ++y) EXPECT_TRUE(ink.count({0, y})) << y;
  EXPECT_TRUE(ink.count({6, 6}));  // the huge diagonal crosses the image
}

TEST(Canvas, PathOfLinesPaintsEachJointOnce) {
  QImage img = WhiteImage(12, 12);
  TCanvas c(img);
  c.SetPenColor(kBlue);
  c.MoveTo(1, 1);
  c.LineTo(6, 1);
  c.LineTo(6, 6);
  c.LineTo(1, 6);
  // Each line leaves out its end point and the next one starts there. The last leaves out (1, 1),
  // which the first has painted, so the square closes without a gap.
  c.LineTo(1, 1);
  TPixelSet expected;
  for (int i = 1; i <= 6; ++i) {
    expected.insert({i, 1});
    expected.insert({i, 6});
    expected.insert({1, i});
    expected.insert({6, i});
  }
  EXPECT_EQ(Inked(img), expected);
}

TEST(Canvas, DottedLinePaintsItsGapsInTheBrushColour) {
  QImage img = WhiteImage(12, 12);
  TCanvas c(img);
  c.SetPenColor(kBlue);
  c.SetBrushColor(kBlack);
  c.SetPenStyle(TPenStyle::Dot);
  c.MoveTo(0, 0);
  c.LineTo(9, 0);
  // The pattern is three pixels long, one in the pen colour and two in the brush colour.
  for (int x = 0; x < 9; ++x) EXPECT_EQ(img.pixel(x, 0), x % 3 == 0 ? kBlue : kBlack) << x;
  EXPECT_EQ(img.pixel(9, 0), kWhite);
  // The pattern runs on around the corner: (9, 0) is the tenth pixel of the path.
  c.LineTo(9, 5);
  // Counted from zero, (9, 0) is pixel 9 of the path, a multiple of three, so the pattern starts
  // over just at the corner and y alone gives the colour.
  for (int y = 0; y < 5; ++y) EXPECT_EQ(img.pixel(9, y), y % 3 == 0 ? kBlue : kBlack) << y;
  // A move starts it afresh.
  c.MoveTo(0, 8);
  c.LineTo(5, 8);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(img.pixel(x, 8), x % 3 == 0 ? kBlue : kBlack) << x;
}

TEST(Canvas, PolygonIsFilledWithTheBrushAndOutlinedWithThePen) {
  QImage img = WhiteImage(16, 16);
  TCanvas c(img);
  c.SetPenColor(kRed);
  c.SetBrushColor(kGreen);
  const std::array<QPoint, 3> tri{QPoint(2, 2), QPoint(12, 2), QPoint(2, 12)};
  // The pen is put somewhere else first, to show that drawing a polygon does not move it.
  c.MoveTo(9, 9);
  c.Polygon(tri);
  EXPECT_EQ(c.PenPos(), QPoint(9, 9));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The three sides are row 2, column 2 and the slanted line x + y = 14. Unlike LineTo, the
      // closed outline leaves out no corner.
      const bool onEdge = (y == 2 && x >= 2 && x <= 12) || (x == 2 && y >= 2 && y <= 12) ||
                          (x + y == 14 && x >= 2 && y >= 2);
      const bool inside = x > 2 && y > 2 && x + y < 14;
      const QRgb want = onEdge ? kRed : inside ? kGreen : kWhite;
      EXPECT_EQ(img.pixel(x, y), want) << x << "," << y;
    }
  }
}

TEST(Canvas, ConcavePolygonLeavesItsNotchUnfilled) {
  QImage img = WhiteImage(12, 12);
  TCanvas c(img);
  c.SetPenColor(kRed);
  c.SetBrushColor(kGreen);
  // A "U": the notch between x 4 and 7 above y 6 stays white.
  const std::array<QPoint, 8> u{QPoint(1, 1), QPoint(4, 1),  QPoint(4, 6),   QPoint(7, 6),
                                QPoint(7, 1), QPoint(10, 1), QPoint(10, 10), QPoint(1, 10)};
  c.Polygon(u);
  EXPECT_EQ(img.pixel(5, 3), kWhite);
  EXPECT_EQ(img.pixel(2, 3), kGreen);
  EXPECT_EQ(img.pixel(8, 3), kGreen);
  EXPECT_EQ(img.pixel(5, 8), kGreen);
  // This is the notch's floor, which belongs to the outline although the pixels above it are
  // white.
  EXPECT_EQ(img.pixel(5, 6), kRed);
  EXPECT_EQ(img.pixel(10, 10), kRed);
}

TEST(Canvas, RandomPolygonsFillTheirInsideOnly) {
  // A fixed seed gives the same polygons on each run with the same library, so a failing round can
  // be repeated.
  std::mt19937 rng(3);
  // The image covers 0 to 39, so many polygons reach past its edges and clipping is tested along
  // with filling.
  std::uniform_int_distribution<int> coord(-10, 50);
  std::uniform_int_distribution<int> corners(3, 8);
  for (int round = 0; round < 300; ++round) {
    std::vector<QPoint> poly(static_cast<size_t>(corners(rng)));
    for (QPoint& p : poly) p = {coord(rng), coord(rng)};
    QImage img = WhiteImage(40, 40);
    TCanvas c(img);
    c.SetPenColor(kRed);
    c.SetBrushColor(kGreen);
    c.Polygon(poly);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        const double d = DistanceToOutline(poly, x, y);
        // Distances are computed in floating point, so a centre exactly on an edge may come out
        // slightly above zero. Such pixels are kept out of the even-odd test, whose answer is
        // arbitrary there.
        const bool onOutline = d < 1e-9;
        const bool inside = !onOutline && InsidePolygon(poly, x, y);
        const QRgb p = img.pixel(x, y);
        SCOPED_TRACE(testing::Message() << "round " << round << " at " << x << "," << y);
        // No pixel inside may be missed. Its colour is left open, because near an edge the outline
        // may cover the fill.
        if (onOutline || inside) {
          ASSERT_NE(p, kWhite);
        }
        if (p == kGreen) {
          ASSERT_TRUE(onOutline || inside);
        }
        // The outline may stray from the true edge by rounding to whole pixels, but by less than
        // one pixel.
        if (p == kRed) {
          ASSERT_LT(d, 1.0);
        }
        // Outside and within one pixel of an edge, red is as good as white, so only pixels further
        // out must be untouched.
        if (!inside && d >= 1.0) {
          ASSERT_EQ(p, kWhite);
        }
      }
    }
  }
}

TEST(Canvas, HugePolygonIsClippedToTheImage) {
  QImage img = WhiteImage(8, 8);
  TCanvas c(img);
  c.SetPenColor(kRed);
  c.SetBrushColor(kGreen);
  const std::array<QPoint, 4> all{QPoint(INT_MIN, INT_MIN), QPoint(INT_MAX, INT_MIN),
                                  QPoint(INT_MAX, INT_MAX), QPoint(INT_MIN, INT_MAX)};
  c.Polygon(all);
  // All four edges lie far off the image, so no pen colour shows and every pixel gets the fill.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(img.pixel(x, y), kGreen);
}

TEST(Canvas, EllipseFillsItsBoxWithARimInThePenColour) {
  QImage img = WhiteImage(30, 30);
  TCanvas c(img);
  c.SetPenColor(kRed);
  c.SetBrushColor(kGreen);
  c.Ellipse(2, 3, 22, 23);  // 20 x 20, right and bottom edges excluded

  // The limits start the wrong way round, so the first inked pixel replaces them all.
  int minX = 99, maxX = -1, minY = 99, maxY = -1;
  for (const auto& [x, y] : Inked(img)) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
  EXPECT_EQ(minX, 2);
  EXPECT_EQ(maxX, 21);
  EXPECT_EQ(minY, 3);
  EXPECT_EQ(maxY, 22);
  EXPECT_EQ(img.pixel(2, 3), kWhite);  // the box's corners lie outside the ellipse
  EXPECT_EQ(img.pixel(21, 22), kWhite);
  EXPECT_EQ(img.pixel(12, 13), kGreen);
  for (int y = 0; y <= 25; ++y) {
    for (int x = 0; x <= 23; ++x) {
      const QRgb p = img.pixel(x, y);
      // Symmetric about the box's centre lines.
      EXPECT_EQ(p, img.pixel(23 - x, y)) << x << "," << y;
      EXPECT_EQ(p, img.pixel(x, 25 - y)) << x << "," << y;
      if (p == kWhite) continue;
      // A painted pixel belongs to the rim if one of its four direct neighbours is white. The
      // ellipse keeps clear of the image's border, so the neighbours exist.
      const bool rim = img.pixel(x - 1, y) == kWhite || img.pixel(x + 1, y) == kWhite ||
                       img.pixel(x, y - 1) == kWhite || img.pixel(x, y + 1) == kWhite;
      EXPECT_EQ(p, rim ? kRed : kGreen) << x << "," << y;
    }
  }
}

TEST(Canvas, EllipseWithAnEmptyBoxDrawsNothing) {
  QImage img = WhiteImage(10, 10);
  TCanvas c(img);
  c.Ellipse(3, 3, 3, 8);
  c.Ellipse(3, 3, 8, 3);
  EXPECT_TRUE(Inked(img).empty());
}

TEST(Canvas, DefaultFontIsElevenPixelsWithThirteenPixelLines) {
  QImage img = WhiteImage(10, 10);
  TCanvas c(img);
  EXPECT_EQ(c.Font().pixelSize(), 11);
  EXPECT_EQ(c.Font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
  EXPECT_EQ(c.TextExtent(QStringLiteral("10:58")).height(), 13);
  // The exact width depends on the font, so only a lower limit is checked.
  EXPECT_GT(c.TextExtent(QStringLiteral("10:58")).width(), 15);
  EXPECT_EQ(c.TextExtent(QString()).width(), 0);
}

TEST(Canvas, TextCellIsOpaqueAndGlyphsAreNotAntialiased) {
  QImage img = WhiteImage(60, 30);
  TCanvas c(img);
  c.SetBrushColor(kBlue);
  c.SetFontColor(kYellow);
  const QString text = QStringLiteral("10:58");
  // The size measured here is the area TextOut must paint, background included.
  const QSize cell = c.TextExtent(text);
  c.TextOut(3, 4, text);
  int ink = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const bool inCell = x >= 3 && x < 3 + cell.width() && y >= 4 && y < 4 + cell.height();
      const QRgb p = img.pixel(x, y);
      if (!inCell) {
        EXPECT_EQ(p, kWhite) << x << "," << y;
      } else {
        // Antialiasing would mix the two colours, and a mixture equals neither.
        EXPECT_TRUE(p == kBlue || p == kYellow) << x << "," << y;
        ink += p == kYellow;
      }
    }
  }
  // Without this, a cell filled with nothing but background would pass.
  EXPECT_GT(ink, 20);
}

TEST(Canvas, TextDrawsTheSameOnceItsGlyphsAreKnown) {
  const QString text = QStringLiteral("[ 2026/12/15 04:58:12 ]  -99.0 \u2103DP");
  QImage first = WhiteImage(260, 20);
  QImage second = WhiteImage(260, 20);
  TCanvas a(first);
  a.SetFontColor(kRed);
  a.TextOut(2, 2, text);
  TCanvas b(second);
  b.SetFontColor(kRed);
  // The characters are drawn once in another order and wiped out again, so the text below meets
  // glyphs used before. The first image drew the same text straight away, and both must match
  // pixel for pixel.
  b.TextOut(2, 2, QStringLiteral("0123456789[]/:-. \u2103DP"));
  b.FillRect(0, 0, 260, 20);  // brush still white
  b.TextOut(2, 2, text);
  EXPECT_EQ(first, second);
}

TEST(Canvas, DegreeCelsiusSignHasAGlyph) {
  QImage img = WhiteImage(20, 15);
  TCanvas c(img);
  c.SetFontColor(kBlack);
  c.SetBrushColor(kWhite);
  c.TextOut(0, 0, QStringLiteral("\u2103"));
  EXPECT_GT(c.TextExtent(QStringLiteral("\u2103")).width(), 5);
  // A width alone could belong to a blank, so the painted pixels are counted too.
  EXPECT_GT(Inked(img).size(), 10u);
}

TEST(Canvas, ColoursAreOpaqueRgb) {
  QImage img = WhiteImage(4, 4);
  TCanvas c(img);
  // The top byte, alpha, is zero here, yet the colour must come back opaque: qRgb sets alpha to
  // 255. The brush below is given a zero alpha in the same way.
  c.SetPenColor(0x00123456u);
  EXPECT_EQ(c.PenColor(), qRgb(0x12, 0x34, 0x56));
  c.SetBrushColor(qRgba(1, 2, 3, 0));
  c.FillRect(0, 0, 1, 1);
  EXPECT_EQ(img.pixel(0, 0), qRgb(1, 2, 3));
}

TEST(Canvas, CopyTakenBeforeDrawingKeepsItsPixels) {
  QImage img = WhiteImage(4, 4);
  TCanvas c(img);
  // QImage copies share their pixels until one is written to. This copy is taken after the canvas
  // was made, so the canvas must separate the two when it draws, not just when it is constructed.
  const QImage before = img;
  c.SetBrushColor(kRed);
  c.FillRect(0, 0, 4, 4);
  EXPECT_EQ(before.pixel(1, 1), kWhite);
  EXPECT_EQ(img.pixel(1, 1), kRed);
}

TEST(Canvas, ImageOfAnotherFormatIsConvertedForDrawing) {
  QImage img(4, 4, QImage::Format_RGB888);
  img.fill(kWhite);
  TCanvas c(img);
  c.SetBrushColor(kRed);
  c.FillRect(1, 1, 2, 2);
  // The caller's own image changes its format, and the white it held before has to survive the
  // conversion.
  EXPECT_EQ(img.format(), QImage::Format_RGB32);
  EXPECT_EQ(img.pixel(1, 1), kRed);
  EXPECT_EQ(img.pixel(0, 0), kWhite);
}

TEST(ImageBox, BitmapIsMadeAtFirstUseOfTheCanvasAndShownUnscaled) {
  TImage box;
  box.resize(40, 30);
  EXPECT_FALSE(box.HasBitmap());
  EXPECT_TRUE(box.Bitmap().isNull());
  // Asking for the canvas creates the bitmap in the box's size at that moment, filled with white.
  // HasBitmap() and Bitmap() do not create it.
  TCanvas& c = box.Canvas();
  ASSERT_TRUE(box.HasBitmap());
  EXPECT_EQ(box.Bitmap().size(), QSize(40, 30));
  EXPECT_EQ(box.Bitmap().pixel(39, 29), kWhite);
  c.SetBrushColor(kBlue);
  c.FillRect(10, 5, 20, 15);
  // Later calls give the same canvas, so colours set on it stay in force.
  EXPECT_EQ(&box.Canvas(), &c);
  EXPECT_EQ(box.Bitmap().pixel(10, 5), kBlue);
  EXPECT_EQ(box.Bitmap().pixel(20, 15), kWhite);
  // QImage comparison takes the format into account, so the grabbed picture is converted to the
  // bitmap's format first.
  const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(shown, box.Bitmap());
}

}  // namespace
}  // namespace vx

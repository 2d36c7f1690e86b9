// The image box repaints what changed in its bitmap, however much of it was redrawn.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <vector>

#include "platform/gui/ImageBox.h"

namespace vx {
namespace {

// Fully opaque, as Format_RGB32 keeps its pixels, so written colours compare equal to stored ones.
constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kBlue = 0xff0000ff;
constexpr QRgb kRed = 0xffff0000;

// Changed rows that follow each other form one band, as wide as from the leftmost to the rightmost
// changed pixel in it. Changes at x 5, 2 and 7 in rows 1 to 3 give x 2 to 7 over three rows,
// unchanged pixels included.
TEST(ImageBoxChangedRegion, BandsOfChangedRows) {
  struct TCase {
    const char* name;
    std::vector<QPoint> changed;
    QRegion expected;
  };
  const TCase cases[] = {
      {"nothing", {}, QRegion()},
      {"one pixel", {{3, 4}}, QRegion(3, 4, 1, 1)},
      {"the corners of a row", {{0, 2}, {19, 2}}, QRegion(0, 2, 20, 1)},
      {"consecutive rows join",
       {{5, 1}, {2, 2}, {7, 3}},
       QRegion(QRect(QPoint(2, 1), QPoint(7, 3)))},
      {"an unchanged row splits", {{5, 0}, {6, 9}}, QRegion(5, 0, 1, 1) + QRegion(6, 9, 1, 1)},
  };
  QImage before(20, 10, QImage::Format_RGB32);
  before.fill(kWhite);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QImage after = before.copy();
    for (const QPoint& p : c.changed) after.setPixel(p, kBlue);
    EXPECT_EQ(TImage::ChangedRegion(before, after), c.expected);
  }
}

// Records the regions the box is asked to paint.
class TPaintRecorder : public QObject {
 public:
  std::vector<QRegion> regions;
  // Returning false passes the event on, so the box still paints itself.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      regions.push_back(static_cast<QPaintEvent*>(event)->region());
    }
    return false;
  }
};

class ImageBoxRepaint : public ::testing::Test {
 protected:
  // The filter is in place before show, so the first full paint is seen, waited for and then
  // cleared; the tests start with no paints recorded and a white picture on screen.
  void SetUp() override {
    box_.resize(40, 30);
    box_.installEventFilter(&paints_);
    Draw(kWhite, QRect());
    box_.show();
    ASSERT_TRUE(WaitForPaint());
    paints_.regions.clear();
  }

  // Redraws the whole picture, as the read-outs do, with one rectangle in `color`.
  void Draw(QRgb color, QRect rect) {
    TCanvas& canvas = box_.Canvas();
    canvas.SetBrushColor(kWhite);
    canvas.FillRect(0, 0, 40, 30);
    canvas.SetBrushColor(color);
    // FillRect excludes its right and bottom edge, while QRect::right() is the last column inside:
    // for QRect(10, 5, 4, 3) it is 13, so 14 is passed. A null rectangle leaves the picture white.
    if (!rect.isNull())
      canvas.FillRect(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
    box_.update();  // as the callers do after drawing
  }

  bool WaitForPaint() {
    QElapsedTimer waited;
    waited.start();
    // Returns at the first paint; the five seconds only bound the wait when none comes.
    while (paints_.regions.empty() && waited.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return !paints_.regions.empty();
  }

  // Lets every posted event and repaint run.
  void Settle() {
    // Several rounds, because handling one event may post another.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // The union, so it does not matter whether the area was painted in one go or in several.
  QRegion Painted() const {
    QRegion all;
    for (const QRegion& r : paints_.regions) all += r;
    return all;
  }

  TImage box_;
  TPaintRecorder paints_;
};

TEST_F(ImageBoxRepaint, OnlyTheChangedPixelsAreRepainted) {
  Draw(kBlue, QRect(10, 5, 4, 3));
  ASSERT_TRUE(WaitForPaint());
  Settle();
  EXPECT_EQ(Painted(), QRegion(10, 5, 4, 3));

  paints_.regions.clear();
  Draw(kRed, QRect(12, 5, 4, 3));  // overlaps the old rectangle
  ASSERT_TRUE(WaitForPaint());
  Settle();
  // Columns 10 and 11 go back to white, 12 and 13 turn from blue to red, 14 and 15 from white to
  // red: six columns.
  EXPECT_EQ(Painted(), QRegion(10, 5, 6, 3));
  // Comes after the region check because a grab paints the box too and would add to the record.
  EXPECT_EQ(box_.grab().toImage().convertToFormat(QImage::Format_RGB32), box_.Bitmap());
}

TEST_F(ImageBoxRepaint, TheSamePictureAgainPaintsNothing) {
  Draw(kWhite, QRect());
  // No paint is expected, so the test lets events run out instead of using WaitForPaint, which
  // would take its full five seconds.
  Settle();
  EXPECT_TRUE(paints_.regions.empty());
}

TEST_F(ImageBoxRepaint, AGrabBeforeTheRepaintShowsTheNewPictureAndTheRepaintStillComes) {
  Draw(kBlue, QRect(0, 0, 2, 2));
  EXPECT_EQ(box_.grab().toImage().convertToFormat(QImage::Format_RGB32), box_.Bitmap());
  paints_.regions.clear();  // the grab's own paint
  ASSERT_TRUE(WaitForPaint());
  Settle();
  // QRegion::contains is true on any overlap with the rectangle, so the repaint may cover more
  // than the changed pixels.
  EXPECT_TRUE(Painted().contains(QRect(0, 0, 2, 2)));
}

TEST_F(ImageBoxRepaint, DrawnWhileHiddenItShowsTheNewestPictureThenRepaintsOnlyChanges) {
  box_.hide();
  Draw(kBlue, QRect(0, 0, 40, 30));
  Settle();
  Draw(kRed, QRect(10, 5, 4, 3));
  Settle();
  box_.show();
  ASSERT_TRUE(WaitForPaint());
  Settle();
  EXPECT_EQ(box_.grab().toImage().convertToFormat(QImage::Format_RGB32), box_.Bitmap());

  paints_.regions.clear();
  Draw(kRed, QRect(11, 5, 4, 3));
  ASSERT_TRUE(WaitForPaint());
  Settle();
  // The red rectangle moved by one column: column 10 turns white and 14 turns red, and the band
  // between them makes five columns. Compared with the white picture from before hiding, the
  // change would start at column 11, so this also shows that the newest picture became the basis.
  EXPECT_EQ(Painted(), QRegion(10, 5, 5, 3));
}

}  // namespace
}  // namespace vx

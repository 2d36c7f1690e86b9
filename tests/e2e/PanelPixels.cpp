/*
 * Judges a read-out panel's pixels in two ways. One samples points that the text must light or
 * leave dark, placed with the renderer's own cell geometry, and describes each visible point of
 * the wrong colour; the other draws the text afresh and counts the pixels that differ from the
 * grabbed picture. Both compare only the low 24 bits, so alpha never matters, and an empty list or
 * a zero count means a match.
 */
#include "tests/e2e/PanelPixels.h"

#include <QPoint>
#include <cstdlib>

#include "render/Draw7SegStringUnit.h"
#include "render/ValuePanel.h"
#include "tests/e2e/WindowLayout.h"

namespace vx::e2e {
namespace {

// Where a read-out must show ink: an interior point of every segment of every cell (the mean of
// its corners; the hexagons are convex), lit or dark by the character's pattern, and the centre
// of every place where a point could follow a cell.
struct TInkProbe {
  QPoint at;
  bool lit;
  std::string what;
};

// A point takes no cell of its own but marks the cell before it: "21.5" gives cells 0 to 2 with a
// point after cell 1, so 21 segment probes and 3 point probes.
std::vector<TInkProbe> ReadoutInk(const QString& text) {
  std::vector<TInkProbe> probes;
  std::vector<bool> pointAfter;
  int cell = -1;
  for (const QChar ch : text) {
    if (ch == u'.') {
      if (cell >= 0) pointAfter[size_t(cell)] = true;
      continue;
    }
    ++cell;
    pointAfter.push_back(false);
    const QString pattern = CharTo7Seg(QStringView(&ch, 1));
    const QPoint corner = CellCorner(kPanelScaleX, kPanelScaleY, cell, kPanelLeft, kPanelTop);
    for (int row = 0; row < 7; ++row) {
      QPoint sum;
      for (const QPoint& p : SegPolygon(row, kPanelScaleX, kPanelScaleY, corner)) sum += p;
      // A pattern that is not seven long makes every segment of its cell expected dark.
      probes.push_back(
          {sum / 6, pattern.size() == 7 && pattern[row] == u'1',
           "segment " + std::string(1, char('a' + row)) + " of cell " + std::to_string(cell)});
    }
  }
  // Points wait for this second pass because a "." follows its cell's character, so the marks are
  // final only once the whole text is read.
  for (int c = 0; c <= cell; ++c) {
    const TPointBox box =
        PointBox(kPanelScaleX, kPanelScaleY,
                 CellCorner(kPanelScaleX, kPanelScaleY, c, kPanelLeft, kPanelTop));
    probes.push_back({QPoint((box.X1 + box.X2) / 2, (box.Y1 + box.Y2) / 2), pointAfter[size_t(c)],
                      "point after cell " + std::to_string(c)});
  }
  return probes;
}

}  // namespace

std::vector<std::string> ReadoutMismatches(const QImage& panel, const QString& text, QRgb colour) {
  if (panel.isNull()) return {"no picture of the panel"};
  std::vector<std::string> mismatches;
  for (const TInkProbe& probe : ReadoutInk(text)) {
    if (!panel.rect().contains(probe.at)) continue;  // beyond the panel's edge: clipped
    const QRgb want = probe.lit ? colour : qRgb(0, 0, 0);
    const QRgb got = panel.pixel(probe.at);
    if ((got & 0xffffff) != (want & 0xffffff)) {
      mismatches.push_back(probe.what + " at (" + std::to_string(probe.at.x()) + "," +
                           std::to_string(probe.at.y()) +
                           "): " + QString::number(got & 0xffffff, 16).toStdString());
    }
  }
  return mismatches;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

bool NearColour(QRgb pixel, QRgb colour, int tolerance) {
  return std::abs(qRed(pixel) - qRed(colour)) <= tolerance &&
         std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
         std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

int PanelDifference(const QImage& grabbed, const QString& text, QRgb colour) {
  // A wrong size, a null image included, counts as every pixel differing (409 x 137 = 56033) and
  // keeps the reads below inside the grabbed picture.
  if (grabbed.size() != kPanelSize) return kPanelSize.width() * kPanelSize.height();
  QImage drawn(kPanelSize, QImage::Format_RGB32);
  TCanvas canvas(drawn);
  DrawValuePanel(canvas, kPanelSize.width(), kPanelSize.height(), text, colour);
  int differing = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      differing += (grabbed.pixel(x, y) & 0xffffff) != (drawn.pixel(x, y) & 0xffffff);
    }
  }
  return differing;
}

}  // namespace vx::e2e

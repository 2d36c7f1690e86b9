/*
 * Draws text as seven-segment characters on a canvas. Draw7SegString fills the background, then
 * walks the text, has CharTo7Seg turn each character into a pattern and hands that to
 * Draw7SegChar, which draws one polygon per lit segment or an ellipse for a point. The geometry
 * helpers scale outline units to pixels, measured from a cell's lower right corner. A point takes
 * no cell of its own but sits in that of the character before it.
 */
#include "render/Draw7SegStringUnit.h"

#include "render/CanvasChanges.h"
#include "render/PixelMath.h"

namespace vx {
namespace {

// Cell size and point geometry in outline units, held to long double precision.
constexpr long double kCellWidth = 10.9L;
constexpr long double kCellHeight = 14.2L;
constexpr long double kPointInset = 0.85L;
// Larger than the inset, so a point reaches 0.35 units past the right and lower edges of its cell.
constexpr long double kPointRadius = 1.2L;

}  // namespace

// Position i of the pattern switches row i of SegShape; the last one is the middle bar, alone in
// '-'. Only the first UTF-16 unit of Text is looked at.
QString CharTo7Seg(QStringView Text) {
  if (Text.isEmpty()) return {};
  switch (Text.front().unicode()) {
    case u'0':
      return QStringLiteral("1111110");
    case u'1':
      return QStringLiteral("0110000");
    case u'2':
      return QStringLiteral("1101101");
    case u'3':
      return QStringLiteral("1111001");
    case u'4':
      return QStringLiteral("0110011");
    case u'5':
      return QStringLiteral("1011011");
    case u'6':
      return QStringLiteral("1011111");
    case u'7':
      return QStringLiteral("1110010");
    case u'8':
      return QStringLiteral("1111111");
    case u'9':
      return QStringLiteral("1111011");
    case u'-':
      return QStringLiteral("0000001");
    case u'+':
      return QStringLiteral("0110001");
    case u'=':
      return QStringLiteral("0001001");
    case u'.':
      // Not a segment pattern: Draw7SegChar tests for it before it reads any rows.
      return QStringLiteral(".");
    // Case matters: 'c' gives 0001101 but 'C' gives 1001110. Shapes may coincide, as for u, v, w
    // and x, so a pattern can't be turned back into its letter.
    case u'a':
      return QStringLiteral("0011101");
    case u'b':
      return QStringLiteral("0011111");
    case u'c':
      return QStringLiteral("0001101");
    case u'd':
      return QStringLiteral("0111101");
    case u'e':
      return QStringLiteral("1001111");
    case u'f':
      return QStringLiteral("1000111");
    case u'g':
      return QStringLiteral("1111011");
    case u'h':
      return QStringLiteral("0010111");
    case u'i':
      return QStringLiteral("0010000");
    case u'j':
      return QStringLiteral("0111000");
    case u'k':
      return QStringLiteral("0010111");
    case u'l':
      return QStringLiteral("0110000");
    case u'm':
      return QStringLiteral("0010101");
    case u'n':
      return QStringLiteral("0010101");
    case u'o':
      return QStringLiteral("0011101");
    case u'p':
      return QStringLiteral("1100111");
    case u'q':
      return QStringLiteral("1110011");
    case u'r':
      return QStringLiteral("0000101");
    case u's':
      return QStringLiteral("1011011");
    case u't':
      return QStringLiteral("0001111");
    case u'u':
      return QStringLiteral("0011100");
    case u'v':
      return QStringLiteral("0011100");
    case u'w':
      return QStringLiteral("0011100");
    case u'x':
      return QStringLiteral("0011100");
    case u'y':
      return QStringLiteral("0100111");
    case u'z':
      return QStringLiteral("1101101");
    case u'A':
      return QStringLiteral("1110111");
    case u'B':
      return QStringLiteral("0011111");
    case u'C':
      return QStringLiteral("1001110");
    case u'D':
      return QStringLiteral("0111101");
    case u'E':
      return QStringLiteral("1001111");
    case u'F':
      return QStringLiteral("1000111");
    case u'G':
      return QStringLiteral("1010111");
    case u'H':
      return QStringLiteral("0110111");
    case u'I':
      return QStringLiteral("0110000");
    case u'J':
      return QStringLiteral("0111100");
    case u'K':
      return QStringLiteral("0110110");
    case u'L':
      return QStringLiteral("0001110");
    case u'M':
      return QStringLiteral("1110110");
    case u'N':
      return QStringLiteral("1110110");
    case u'O':
      return QStringLiteral("1111110");
    case u'P':
      return QStringLiteral("1100111");
    case u'Q':
      return QStringLiteral("1111110");
    case u'R':
      return QStringLiteral("1110111");
    case u'S':
      return QStringLiteral("1011011");
    case u'T':
      return QStringLiteral("1000110");
    case u'U':
      return QStringLiteral("0111110");
    case u'V':
      return QStringLiteral("0111110");
    case u'W':
      return QStringLiteral("0111110");
    case u'X':
      return QStringLiteral("0110111");
    case u'Y':
      return QStringLiteral("0100111");
    case u'Z':
      return QStringLiteral("0101101");
    default:
      // The caller has already counted a cell for such a character, a space included, so it shows
      // as a gap.
      return {};
  }
}

// Truncated once over all cells: at scale 1, three cells give 32 (from 32.7), not 3 * 10.
int CellsWidth(double ScaleX, int n) {
  return ClampToInt(TruncProduct(kCellWidth * ScaleX * n));
}

// The lower right corner of the cell. Offset and cell width are truncated apart: at scale 1, cell
// 2 lies at Left + 10 + 21 = Left + 31, though 32.7 units would give 32.
QPoint CellCorner(double ScaleX, double ScaleY, int CellIndex, int Left, int Top) {
  const std::int64_t s = TruncProduct(static_cast<long double>(CellIndex) * ScaleX * kCellWidth);
  const std::int64_t x0 = Left + TruncProduct(kCellWidth * ScaleX);
  const std::int64_t y0 = Top + TruncProduct(kCellHeight * ScaleY);
  return {ClampToInt(x0 + s), ClampToInt(y0)};
}

// Outline Y grows upwards, canvas y downwards, hence the subtraction. Scaling is truncated before
// the corner is added, so a segment keeps the same shape in every cell. row is not checked here;
// Draw7SegChar passes 0 to 6.
std::array<QPoint, 6> SegPolygon(int row, double ScaleX, double ScaleY, QPoint corner) {
  std::array<QPoint, 6> points;
  for (size_t i = 0; i < points.size(); ++i) {
    const TSegCorner& c = SegShape[static_cast<size_t>(row)][i];
    points[i] = {ClampToInt(TruncProduct(static_cast<long double>(c.X) * ScaleX) + corner.x()),
                 ClampToInt(corner.y() - TruncProduct(static_cast<long double>(c.Y) * ScaleY))};
  }
  return points;
}

TPointBox PointBox(double ScaleX, double ScaleY, QPoint corner) {
  const std::int64_t cx = TruncProduct(-kPointInset * ScaleX) + corner.x();
  const std::int64_t cy = corner.y() - TruncProduct(kPointInset * ScaleY);
  // From ScaleX alone, so the box stays square when the two scales differ.
  const std::int64_t r = TruncProduct(kPointRadius * ScaleX);
  return {ClampToInt(cx - r), ClampToInt(cy - r), ClampToInt(cx + r), ClampToInt(cy + r)};
}

void Draw7SegString(TCanvas& Canvas, QRgb BackColor, QRgb SegColor, QRgb LineColor,
                    const QString& Text, double ScaleX, double ScaleY, int Left, int Top,
                    int AlignWidth) {
  // Points add no width: "12.5" counts three cells.
  const auto n = static_cast<int>(Text.size() - Text.count(u'.'));
  const int width = CellsWidth(ScaleX, n);
  // Right-aligns the text in AlignWidth: width 32 in 50 shifts by 18, and text wider than
  // AlignWidth shifts left. Zero or less means no alignment. The 64-bit difference is clamped
  // instead of overflowing.
  const int shift = AlignWidth > 0 ? ClampToInt(std::int64_t{AlignWidth} - width) : 0;

  UseBrushColor(Canvas, BackColor);
  Canvas.FillRect(0, 0, ClampToInt(std::int64_t{Left} + width),
                  ClampToInt(Top + TruncProduct(kCellHeight * ScaleY) + 1));

  const int left = ClampToInt(std::int64_t{Left} + shift);
  int k = 0;
  for (const QChar ch : Text) {
    // In "1.2" the point leaves k at 1 and so shares cell 0 with the '1', while the '2' goes to
    // cell 1. A leading point gets cell -1, whose corner is at left itself.
    if (ch != u'.') ++k;
    // The pattern is a temporary that lives only until this call returns, so Draw7SegChar must not
    // keep its view.
    Draw7SegChar(Canvas, SegColor, LineColor, CharTo7Seg(QStringView(&ch, 1)), ScaleX, ScaleY,
                 k - 1, left, Top);
  }
}

void Draw7SegChar(TCanvas& Canvas, QRgb SegColor, QRgb LineColor, QStringView Pattern,
                  double ScaleX, double ScaleY, int CellIndex, int Left, int Top) {
  UsePenColor(Canvas, LineColor);
  const QPoint corner = CellCorner(ScaleX, ScaleY, CellIndex, Left, Top);
  if (!Pattern.isEmpty() && Pattern.front() == u'.') {
    const TPointBox box = PointBox(ScaleX, ScaleY, corner);
    UseBrushColor(Canvas, SegColor);
    Canvas.Ellipse(box.X1, box.Y1, box.X2, box.Y2);
    return;
  }
  // An empty pattern draws nothing, and a short one leaves the remaining segments unlit.
  for (int row = 0; row < 7 && row < Pattern.size(); ++row) {
    if (Pattern[row] != u'1') continue;
    UseBrushColor(Canvas, SegColor);
    const std::array<QPoint, 6> points = SegPolygon(row, ScaleX, ScaleY, corner);
    Canvas.Polygon(points);
  }
}

}  // namespace vx

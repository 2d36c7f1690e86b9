#pragma once
// Seven-segment read-outs: the glyph table, the segment outlines and the renderer that lays a
// text out as a row of glyph cells.
//
// Outline units: a cell is 10.9 wide and 14.2 high, x measured rightward from the cell's
// bottom-right corner (so always negative) and y upward from the base line. Every product of an
// outline value and a scale is formed in long double and truncated toward zero on its own
// before anything is added to it; rounding would move corners by a pixel.

#include <QPoint>
#include <QRgb>
#include <QString>
#include <QStringView>
#include <array>

#include "platform/gui/Canvas.h"

namespace vx {

struct TSegCorner {
  double X;
  double Y;
};

// One closed hexagon per segment, rows in pattern order a, b, c, d, e, f, g.
inline constexpr std::array<std::array<TSegCorner, 6>, 7> SegShape{{
    {{{-7.33526, 13.9743},
      {-7.06624, 14.2},
      {-0.892448, 14.2},
      {-0.785713, 14.0728},
      {-2.89844, 12.3},
      {-5.93038, 12.3}}},
    {{{-0.477173, 13.7051},
      {-0.254734, 13.44},
      {-1.1403, 8.4177},
      {-2.30772, 7.43812},
      {-3.08004, 8.35855},
      {-2.42559, 12.0702}}},
    {{{-2.36688, 6.76188},
      {-1.59456, 5.84146},
      {-2.49057, 0.76},
      {-2.82852, 0.476423},
      {-4.18485, 2.09283},
      {-3.5343, 5.7823}}},
    {{{-3.19622, 0.167884},
      {-3.39629, 0},
      {-9.57008, 0},
      {-9.73467, 0.19615},
      {-7.7041, 1.9},
      {-4.64964, 1.9}}},
    {{{-10.0432, 0.56385},
      {-10.2078, 0.76},
      {-9.32223, 5.7823},
      {-8.15483, 6.76188},
      {-7.3825, 5.84146},
      {-8.01264, 2.2677}}},
    {{{-8.09565, 7.43813},
      {-8.86797, 8.35854},
      {-7.97197, 13.44},
      {-7.70297, 13.6657},
      {-6.29808, 11.9915},
      {-6.92823, 8.4177}}},
    {{{-7.78711, 7.07042},
      {-6.61969, 8.05},
      {-3.44774, 8.05},
      {-2.67543, 7.12958},
      {-3.84285, 6.15},
      {-7.0148, 6.15}}},
}};

// The segment pattern of the first character of text: seven "0"/"1" for segments a to g, "."
// for the point, empty for a character without a glyph (and for an empty text).
QString CharTo7Seg(QStringView Text);

// Geometry, shared by the drawing and by anyone who needs to know where ink lands.
// Width in pixels of n cells: trunc(10.9 * ScaleX * n).
int CellsWidth(double ScaleX, int n);
// Bottom-right corner of cell CellIndex of a row whose cell 0 starts at (Left, Top).
QPoint CellCorner(double ScaleX, double ScaleY, int CellIndex, int Left, int Top);
// Corners of segment row (0 = a ... 6 = g) of the cell whose bottom-right corner is given.
std::array<QPoint, 6> SegPolygon(int row, double ScaleX, double ScaleY, QPoint corner);
// Bounding box (x1, y1)-(x2, y2) of the point that follows the cell whose corner is given.
struct TPointBox {
  int X1;
  int Y1;
  int X2;
  int Y2;
  friend bool operator==(const TPointBox&, const TPointBox&) = default;
};
TPointBox PointBox(double ScaleX, double ScaleY, QPoint Corner);

// Fills (0, 0) up to the end of the unshifted text and the base line's row with BackColor,
// then draws every character in its cell; a "." takes no cell and puts the point after the
// cell before it. AlignWidth > 0 shifts the glyphs (not the background) so that the text ends
// at Left + AlignWidth.
void Draw7SegString(TCanvas& Canvas, QRgb BackColor, QRgb SegColor, QRgb LineColor,
                    const QString& Text, double ScaleX, double ScaleY, int Left, int Top,
                    int AlignWidth);

// One glyph: the point for a pattern starting with ".", else each segment whose place in the
// pattern holds "1". CellIndex may be -1.
void Draw7SegChar(TCanvas& Canvas, QRgb SegColor, QRgb LineColor, QStringView Pattern,
                  double ScaleX, double ScaleY, int CellIndex, int Left, int Top);

}  // namespace vx

#pragma once
// A canvas over a QImage with the drawing rules the read-outs and the chart rely on:
// fill rectangle without its right and bottom edges, line-to without its end point,
// polygons and ellipses outlined with the pen and filled with the brush, text at a
// top-left point on an opaque cell in the brush colour, dotted gaps in the brush colour.
//
// Every operation writes the pixels itself, without antialiasing and without a QPainter on
// the image, so the image holds finished pixels after each call and can be read, copied or
// saved at any time. Colours are opaque 24-bit RGB: the alpha byte of a colour handed in is
// ignored and reads back as 0xff.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <span>

namespace vx {

enum class TPenStyle { Solid, Dot };

// Sees every canvas call as it is made; tests record corners and colour changes with it.
class TCanvasTrace {
 public:
  virtual ~TCanvasTrace() = default;
  virtual void OnPenColor(QRgb /*color*/) {}
  virtual void OnPenStyle(TPenStyle /*style*/) {}
  virtual void OnBrushColor(QRgb /*color*/) {}
  virtual void OnFontColor(QRgb /*color*/) {}
  virtual void OnFillRect(int /*left*/, int /*top*/, int /*right*/, int /*bottom*/) {}
  virtual void OnMoveTo(int /*x*/, int /*y*/) {}
  virtual void OnLineTo(int /*x*/, int /*y*/) {}
  virtual void OnPolygon(std::span<const QPoint> /*points*/) {}
  virtual void OnEllipse(int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/) {}
  virtual void OnTextOut(int /*x*/, int /*y*/, const QString& /*text*/) {}
};

class TCanvas {
 public:
  // An image in another format than 32-bit RGB is converted to Format_RGB32 in place.
  explicit TCanvas(QImage& image);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  QRgb PenColor() const;
  void SetPenColor(QRgb color);
  TPenStyle PenStyle() const;
  void SetPenStyle(TPenStyle style);
  QRgb BrushColor() const;
  void SetBrushColor(QRgb color);
  QRgb FontColor() const;
  void SetFontColor(QRgb color);
  // "Sans Serif" at 11 pixels (8 pt at 96 dpi), not antialiased.
  const QFont& Font() const;

  // Fills left <= x < right, top <= y < bottom with the brush.
  void FillRect(int left, int top, int right, int bottom);
  // Also restarts the dot pattern of a dotted pen.
  void MoveTo(int x, int y);
  QPoint PenPos() const;
  // Line from the current position to (x, y), the end point itself not painted. A dotted pen
  // paints one pixel in the pen colour and two in the brush colour, the pattern running on
  // across consecutive lines.
  void LineTo(int x, int y);
  // LineTo through each point in turn, in one call.
  void PolyLineTo(std::span<const QPoint> points);
  // Closed polygon through the points: the inside filled with the brush (even-odd rule,
  // pixel centres on the integer points), then every edge drawn with the pen. Leaves the
  // current position where it was.
  void Polygon(std::span<const QPoint> points);
  // Ellipse inscribed in the rectangle (x1, y1)-(x2, y2), right and bottom edges excluded, so
  // a 20 x 20 box covers 20 x 20 pixels: the inside with the brush, a one-pixel rim with the
  // pen (always solid).
  void Ellipse(int x1, int y1, int x2, int y2);
  // The text cell, TextExtent(text) at (x, y), filled with the brush, then the glyphs in the
  // font colour. Glyphs are laid out one after the other by their advances, without kerning.
  void TextOut(int x, int y, const QString& text);
  // Width of the text's cell and the font's line height (13 for the default font).
  QSize TextExtent(const QString& text);

  QImage& Image();

  // Not owned; nullptr removes it.
  void SetTrace(TCanvasTrace* trace);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace vx

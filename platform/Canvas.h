#pragma once
// A canvas over a QImage with the drawing rules the read-outs and the chart rely on:
// fill rectangle without its right and bottom edges, line-to without its end point,
// polygons and ellipses outlined with the pen and filled with the brush, text at a
// top-left point on an opaque cell in the brush colour, dotted gaps in the brush colour.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <span>

namespace vx {

enum class TPenStyle { Solid, Dot };

class TCanvas {
 public:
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
  const QFont& Font() const;

  // Fills left <= x < right, top <= y < bottom with the brush.
  void FillRect(int left, int top, int right, int bottom);
  void MoveTo(int x, int y);
  // Line from the current position to (x, y), the end point itself not painted.
  void LineTo(int x, int y);
  void Polygon(std::span<const QPoint> points);
  // Ellipse inscribed in the rectangle (x1, y1)-(x2, y2).
  void Ellipse(int x1, int y1, int x2, int y2);
  void TextOut(int x, int y, const QString& text);

  QImage& Image();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace vx

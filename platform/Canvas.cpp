// Placeholder until the pixel-exact canvas lands.
#include "platform/Canvas.h"

#include <QPainter>

namespace vx {

struct TCanvas::TImpl {
  // Borrowed from the caller: the image must outlive the canvas, and drawing changes it directly.
  QImage* image;
  QRgb pen = qRgb(0, 0, 0), brush = qRgb(255, 255, 255), font = qRgb(0, 0, 0);
  TPenStyle style = TPenStyle::Solid;
  QFont qfont;
  QPoint pos;
};

TCanvas::TCanvas(QImage& image) : impl_(std::make_unique<TImpl>()) {
  impl_->image = &image;
}
TCanvas::~TCanvas() = default;
QRgb TCanvas::PenColor() const {
  return impl_->pen;
}
void TCanvas::SetPenColor(QRgb c) {
  impl_->pen = c;
}
TPenStyle TCanvas::PenStyle() const {
  return impl_->style;
}
void TCanvas::SetPenStyle(TPenStyle s) {
  impl_->style = s;
}
QRgb TCanvas::BrushColor() const {
  return impl_->brush;
}
void TCanvas::SetBrushColor(QRgb c) {
  impl_->brush = c;
}
QRgb TCanvas::FontColor() const {
  return impl_->font;
}
void TCanvas::SetFontColor(QRgb c) {
  impl_->font = c;
}
const QFont& TCanvas::Font() const {
  return impl_->qfont;
}
void TCanvas::FillRect(int l, int t, int r, int b) {
  // Each drawing call opens its own painter and ends it on return, so the image is free for other
  // use between calls.
  QPainter p(impl_->image);
  // QRect's two-point form includes both corners, hence the minus one: (0, 0, 10, 5) becomes
  // corners (0, 0) and (9, 4), which is 10 by 5 pixels.
  p.fillRect(QRect(QPoint(l, t), QPoint(r - 1, b - 1)), QColor(impl_->brush));
}
void TCanvas::MoveTo(int x, int y) {
  impl_->pos = {x, y};
}
void TCanvas::LineTo(int x, int y) {
  QPainter p(impl_->image);
  p.setPen(QColor(impl_->pen));
  p.drawLine(impl_->pos, QPoint(x, y));
  // The end becomes the new position, so successive calls draw a connected line.
  impl_->pos = {x, y};
}
void TCanvas::Polygon(std::span<const QPoint> pts) {
  QPainter p(impl_->image);
  p.setPen(QColor(impl_->pen));
  p.setBrush(QColor(impl_->brush));
  p.drawPolygon(pts.data(), static_cast<int>(pts.size()));
}
void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  QPainter p(impl_->image);
  p.setPen(QColor(impl_->pen));
  p.setBrush(QColor(impl_->brush));
  p.drawEllipse(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)));
}
void TCanvas::TextOut(int x, int y, const QString& text) {
  QPainter p(impl_->image);
  p.setPen(QColor(impl_->font));
  // drawText wants the baseline, while y is the top of the text; with an ascent of 12, y = 20 puts
  // the baseline at 32.
  p.drawText(QPoint(x, y + QFontMetrics(impl_->qfont).ascent()), text);
}
QImage& TCanvas::Image() {
  return *impl_->image;
}

}  // namespace vx

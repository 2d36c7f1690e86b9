/*
 * Backs a widget with a bitmap made on the first Canvas() call. Painting copies just the exposed
 * rectangle from it, and draws nothing while there is no bitmap.
 */
#include "platform/ImageBox.h"

#include <QPaintEvent>
#include <QPainter>

namespace vx {

TImage::TImage(QWidget* parent) : QWidget(parent) {}
TImage::~TImage() = default;

TCanvas& TImage::Canvas() {
  if (!canvas_) {
    bitmap_ = QImage(size(), QImage::Format_RGB32);
    bitmap_.fill(Qt::white);
    canvas_ = std::make_unique<TCanvas>(bitmap_);
  }
  update();
  return *canvas_;
}

void TImage::paintEvent(QPaintEvent* event) {
  if (bitmap_.isNull()) return;
  QPainter p(this);
  p.drawImage(event->rect().topLeft(), bitmap_, event->rect());
}

}  // namespace vx

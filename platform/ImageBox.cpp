#include "platform/ImageBox.h"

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
  return *canvas_;
}

void TImage::paintEvent(QPaintEvent*) {
  if (bitmap_.isNull()) return;
  QPainter p(this);
  p.drawImage(QPoint(0, 0), bitmap_);
}

}  // namespace vx

#include "platform/gui/ImageBox.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>

namespace vx {

TImage::TImage(QWidget* parent) : QWidget(parent) {}
TImage::~TImage() = default;

TCanvas& TImage::Canvas() {
  if (!canvas_) {
    bitmap_ = QImage(size(), QImage::Format_RGB32);
    bitmap_.fill(Qt::white);
    canvas_ = std::make_unique<TCanvas>(bitmap_);
    // Every pixel of the box is the bitmap's: nothing of the window behind needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
  }
  if (!publishPending_) {
    publishPending_ = true;
    // The box's own update requests wait for the publication, which knows what changed. The
    // attribute is set directly: setUpdatesEnabled(false/true) would repaint the whole box.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    QMetaObject::invokeMethod(this, &TImage::Publish, Qt::QueuedConnection);
  }
  return *canvas_;
}

void TImage::Publish() {
  if (!publishPending_) return;
  publishPending_ = false;
  setAttribute(Qt::WA_UpdatesDisabled, false);
  if (!isVisible()) {
    // Nothing of it is on a screen (a program without a window): finding the changed rows would
    // be wasted. Showing the box paints it in full, and then the picture shown is known again.
    shown_ = QImage();
    return;
  }
  if (shown_.size() != bitmap_.size()) {
    shown_ = bitmap_.copy();
    update();
    return;
  }
  const QRegion changed = ChangedRegion(shown_, bitmap_);
  if (changed.isEmpty()) return;
  // Only the rows that changed are copied, not the whole picture.
  const qsizetype rowBytes = bitmap_.bytesPerLine();
  for (const QRect& band : changed) {
    for (int y = band.top(); y <= band.bottom(); ++y) {
      std::memcpy(shown_.scanLine(y), bitmap_.constScanLine(y), static_cast<size_t>(rowBytes));
    }
  }
  update(changed);
}

QRegion TImage::ChangedRegion(const QImage& before, const QImage& after) {
  QRegion changed;
  const int width = after.width();
  const auto rowBytes = static_cast<size_t>(width) * sizeof(QRgb);
  int bandTop = -1;
  int bandLeft = width;
  int bandRight = -1;
  const auto closeBand = [&](int end) {
    if (bandTop < 0) return;
    changed += QRect(QPoint(bandLeft, bandTop), QPoint(bandRight, end - 1));
    bandTop = -1;
    bandLeft = width;
    bandRight = -1;
  };
  for (int y = 0; y < after.height(); ++y) {
    const auto* old = reinterpret_cast<const QRgb*>(before.constScanLine(y));
    const auto* now = reinterpret_cast<const QRgb*>(after.constScanLine(y));
    if (std::memcmp(old, now, rowBytes) == 0) {
      closeBand(y);
      continue;
    }
    int left = 0;
    while (old[left] == now[left]) ++left;
    int right = width - 1;
    while (old[right] == now[right]) --right;
    if (bandTop < 0) bandTop = y;
    bandLeft = std::min(bandLeft, left);
    bandRight = std::max(bandRight, right);
  }
  closeBand(after.height());
  return changed;
}

void TImage::paintEvent(QPaintEvent* event) {
  // A paint that comes before the publication (a grab, an expose) shows the newest picture;
  // the publication then also marks what differs from the picture shown before.
  Publish();
  if (bitmap_.isNull()) return;
  QPainter p(this);
  // The bitmap is in the window's own pixel format: each changed rectangle is a plain copy.
  for (const QRect& rect : event->region()) p.drawImage(rect.topLeft(), bitmap_, rect);
}

void TImage::showEvent(QShowEvent* event) {
  // Being shown paints the whole box from the bitmap.
  if (!publishPending_ && shown_.isNull() && !bitmap_.isNull()) shown_ = bitmap_.copy();
  QWidget::showEvent(event);
}

void TImage::resizeEvent(QResizeEvent* event) {
  // Painted opaque (no background under it) while the bitmap covers the whole box.
  setAttribute(Qt::WA_OpaquePaintEvent, !bitmap_.isNull() && bitmap_.size() == size());
  QWidget::resizeEvent(event);
}

}  // namespace vx

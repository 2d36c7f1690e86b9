#pragma once
// An image box: holds a bitmap of exactly its own size, created the first time its canvas
// is used, and shows it unscaled.

#include <QImage>
#include <QWidget>
#include <memory>

#include "platform/Canvas.h"

namespace vx {

class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);
  ~TImage() override;

  // Creates the bitmap (the widget's size, filled white) on first use. Every call schedules a
  // repaint of the widget, since the caller is about to draw; the canvas writes finished
  // pixels, so the repaint, coming later from the event loop, shows the whole new picture.
  TCanvas& Canvas();
  bool HasBitmap() const { return canvas_ != nullptr; }
  // The bitmap as last drawn; a null image before the first use of the canvas.
  const QImage& Bitmap() const { return bitmap_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage bitmap_;
  std::unique_ptr<TCanvas> canvas_;
};

}  // namespace vx

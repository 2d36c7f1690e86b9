#pragma once
// An image box: holds a bitmap of exactly its own size, created the first time its canvas
// is used, and shows it unscaled.

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <memory>

#include "platform/gui/Canvas.h"

namespace vx {

class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);
  ~TImage() override;

  // Creates the bitmap (the widget's size, filled white) on first use. Every call schedules a
  // repaint of what the caller is about to draw: once control is back in the event loop, the
  // pixels that differ from the picture last shown are repainted, and only those, so a picture
  // redrawn in full costs the window only what changed. Requests to repaint the whole box made
  // in between are covered by that.
  TCanvas& Canvas();
  bool HasBitmap() const { return canvas_ != nullptr; }
  // The bitmap as last drawn; a null image before the first use of the canvas.
  const QImage& Bitmap() const { return bitmap_; }

  // Where `after` differs from `before` (images of one size and format), as rectangles of
  // consecutive differing rows, each as wide as the differences in its rows.
  static QRegion ChangedRegion(const QImage& before, const QImage& after);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Publish();

  QImage bitmap_;
  QImage shown_;  // the bitmap as the window was last told to show it
  std::unique_ptr<TCanvas> canvas_;
  bool publishPending_ = false;
};

}  // namespace vx

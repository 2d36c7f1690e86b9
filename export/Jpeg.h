#pragma once
// JPEG encoding without chroma subsampling: Qt's writer always halves the colour resolution,
// which turns a 1-pixel red or blue chart line into a dim smear.

#include <QByteArray>
#include <QImage>

namespace vx {

// Baseline JPEG, 4:4:4, at the given quality (1 to 100). Throws std::runtime_error when the
// image is empty or the encoder fails.
QByteArray EncodeJpeg(const QImage& image, int quality);

}  // namespace vx

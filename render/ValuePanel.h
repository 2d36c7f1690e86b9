#pragma once
// The three value read-outs: a black panel with the display text as seven-segment glyphs.

#include <QRgb>
#include <QString>

#include "platform/gui/Canvas.h"
#include "render/Palette.h"

namespace vx {

inline constexpr QRgb kHumidityPanelColor = kHumidityColor;        // Image1
inline constexpr QRgb kTemperaturePanelColor = kTemperatureColor;  // Image2
inline constexpr QRgb kDewPointPanelColor = kDewPointColor;        // Image3

// Glyph placement shared by all three panels: 98-pixel cells from x 100, ink from y 10 to the
// base line at y 123.
inline constexpr double kPanelScaleX = 9.0;
inline constexpr double kPanelScaleY = 8.0;
inline constexpr int kPanelLeft = 100;
inline constexpr int kPanelTop = 10;

void DrawValuePanel(TCanvas& canvas, int width, int height, const QString& text, QRgb color);

}  // namespace vx

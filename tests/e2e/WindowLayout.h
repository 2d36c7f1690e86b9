#pragma once

#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <array>

#include "render/ValuePanel.h"

namespace vx::e2e {

// The window's client area, as laid out by the program.
const QPoint kStartStop(8 + 75 / 2, 8 + 52 / 2);
const QPoint kSaveImage(89 + 75 / 2, 8 + 25 / 2);
const QPoint kSaveCsv(168 + 75 / 2, 8 + 25 / 2);
// Inside the clock box's frame.
const QRect kClockText(528 + 4, 8 + 4, 337 - 8, 53 - 8);
const QSize kPanelSize(409, 137);

struct TPanel {
  const char* name;
  QPoint origin;
  QRgb colour;
};
const std::array<TPanel, 3> kPanels = {{
    {"humidity", {8, 66}, kHumidityPanelColor},
    {"temperature", {8, 209}, kTemperaturePanelColor},
    {"dew point", {8, 353}, kDewPointPanelColor},
}};

}  // namespace vx::e2e

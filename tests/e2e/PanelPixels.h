// The read-out panels and the chart as pixels: what a panel must show, and how near a colour is.

#pragma once

#include <QImage>
#include <QRgb>
#include <QString>
#include <string>
#include <vector>

namespace vx::e2e {

// Every probe inside the panel that does not hold its colour (the panel's when lit, black when
// dark), one description each.
std::vector<std::string> ReadoutMismatches(const QImage& panel, const QString& text, QRgb colour);

std::string Join(const std::vector<std::string>& parts);

bool NearColour(QRgb pixel, QRgb colour, int tolerance);

// The grabbed panel against the drawing of the text: the number of pixels that differ.
int PanelDifference(const QImage& grabbed, const QString& text, QRgb colour);

}  // namespace vx::e2e

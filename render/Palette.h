#pragma once
// The system's colours. Humidity is yellow, temperature lime and dew point aqua, in the
// read-outs and in the chart alike.

#include <QColor>

namespace vx {

inline constexpr QRgb kBlack = qRgb(0, 0, 0);
inline constexpr QRgb kWhite = qRgb(255, 255, 255);
inline constexpr QRgb kRed = qRgb(255, 0, 0);
inline constexpr QRgb kBlue = qRgb(0, 0, 255);
inline constexpr QRgb kYellow = qRgb(255, 255, 0);
inline constexpr QRgb kLime = qRgb(0, 255, 0);
inline constexpr QRgb kAqua = qRgb(0, 255, 255);

inline constexpr QRgb kHumidityColor = kYellow;
inline constexpr QRgb kTemperatureColor = kLime;
inline constexpr QRgb kDewPointColor = kAqua;

}  // namespace vx

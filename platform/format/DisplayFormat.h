#pragma once
// Display formatting "%.1f": one decimal, rounded from the first 18 significant digits,
// halves away from zero, the user's decimal separator, never "-0.0".

#include <QChar>
#include <QString>

namespace vx {

QString FormatFloat1(double value, QChar decimalSeparator);

}  // namespace vx

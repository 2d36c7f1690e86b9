/*
 * Turns alarm states and values into the fixed words and numbers that the outputs share. The text
 * with a unit is built on the bare number, so both show the same digits.
 */
#include "alarms/AlarmEvent.h"

#include <array>
#include <charconv>

namespace vx {

QString StateWord(TAlarmState state) {
  switch (state) {
    case TAlarmState::Firing:
      return QStringLiteral("firing");
    case TAlarmState::Resolved:
      return QStringLiteral("resolved");
    case TAlarmState::Reminder:
      return QStringLiteral("reminder");
    case TAlarmState::Unwatched:
      return QStringLiteral("unwatched");
  }
  // Reached only by a value outside the enumerators, which yields an empty string.
  return {};
}

QString FormatAlarmNumber(double value) {
  // to_chars without a precision is the shortest round trip and never reads the locale.
  std::array<char, 32> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc()) return {};
  // to_chars writes no terminator, so the length comes from the end pointer. Shortest may mean an
  // exponent: 100000 becomes "1e+05".
  return QString::fromLatin1(buffer.data(), end - buffer.data());
}

QString FormatAlarmValue(TAlarmQuantity quantity, double value) {
  const QString number = FormatAlarmNumber(value);
  switch (quantity) {
    case TAlarmQuantity::Humidity:
      return number + QStringLiteral(" %RH");
    case TAlarmQuantity::Temperature:
    case TAlarmQuantity::DewPoint:
      return number + QStringLiteral(" °C");
    case TAlarmQuantity::Silence:
      return number + QStringLiteral(" s without a reply");
    case TAlarmQuantity::WoodEmc:
      return number + QStringLiteral(" % EMC");
    case TAlarmQuantity::AbsoluteHumidity:
      return number + QStringLiteral(" g/m³");
  }
  // A quantity without a unit here still shows its number.
  return number;
}

}  // namespace vx

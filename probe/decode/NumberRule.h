#pragma once
// Reading a reply field as a number. The syntax is our own; the conversion is std::from_chars,
// which, unlike the C library's, ignores the locale the application has set.

#include <QStringView>
#include <optional>

namespace vx {

// A field is a number only if it consists, in full, of: spaces, an optional "+" or "-",
// digits, optionally "." and digits, optionally "E" or "e" with an optional
// sign and digits, spaces; with at least one digit or the point before the exponent.
// The point is the probe's notation, so the user's decimal separator plays no part.
// Exponent digits are read only while the exponent so far is below 500; a digit left over
// makes no number. A value beyond the range of long double (80-bit) is no number; one below
// its normal range reads as 0 with the field's sign unless it is exactly a subnormal (it
// narrows to 0 in any case).
//
// The value is the correctly rounded long double (round to nearest, ties to even).
std::optional<long double> ParseNumber(QStringView field);

// Narrows to the 64-bit float the history keeps (round to nearest). Throws
// std::overflow_error when the value lies beyond the range of double.
double NarrowToDouble(long double value);

}  // namespace vx

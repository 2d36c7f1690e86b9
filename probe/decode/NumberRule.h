#pragma once
// Reading a reply field as a number, on our own code rather than the C library, whose
// conversions follow the user's locale once the application has called setlocale.

#include <QStringView>
#include <optional>

namespace vx {

// A field is a number only if it consists, in full, of: spaces, an optional "+" or "-",
// digits, optionally "." and digits, optionally "E" or "e" with an optional
// sign and digits, spaces; with at least one digit or the point before the exponent.
// The point is the probe's notation, so the user's decimal separator plays no part.
// Exponent digits are read only while the exponent so far is below 500; a digit left over
// makes no number. A value beyond the range of long double (80-bit) is no number; one below
// it reads as 0.
//
// The value is the correctly rounded long double (round to nearest, ties to even) whenever the
// field has at most 38 significant digits and its decimal scale is within 10^±55; beyond
// that it is still correctly rounded unless the exact value lies within 2^-54 ulp of a
// halfway point, where it may be the neighbour, one ulp away. In the subnormal range of
// long double it is rounded twice.
std::optional<long double> ParseNumber(QStringView field);

// Narrows to the 64-bit float the history keeps (round to nearest). Throws
// std::overflow_error when the value lies beyond the range of double.
double NarrowToDouble(long double value);

}  // namespace vx

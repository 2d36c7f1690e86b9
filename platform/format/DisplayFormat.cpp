/*
 * Prints a double with one decimal by rounding its decimal digits as text, carrying by hand where
 * needed.
 */
#include "platform/format/DisplayFormat.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vx {

QString FormatFloat1(double value, QChar decimalSeparator) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

  // 18 significant digits as d.ddddddddddddddddde±x; work on that digit string only,
  // so the result never depends on the C library's locale or rounding mode.
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
  const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const size_t ePos = sci.find('e');
  std::string digits;
  digits += sci[0];
  digits.append(sci.substr(2, ePos - 2));
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so a '+' after the 'e' is stepped over.
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+'), sci.data() + sci.size(),
                  exponent);

  // digits[p] stands for 10^(exponent - p); keep everything down to the tenths.
  const long keep = static_cast<long>(exponent) + 2;
  // Holds the number in tenths, without a point: 12.25 has exponent 1, so keep is 3 and tenths is
  // "122". Past 18 digits, zeros fill the places up to the tenths.
  std::string tenths;
  if (keep > 0) {
    tenths = digits.substr(0, static_cast<size_t>(std::min<long>(keep, 18)));
    tenths.append(static_cast<size_t>(std::max<long>(keep - 18, 0)), '0');
  } else {
    tenths.assign(1, '0');
  }
  // With keep 0 the first digit is the hundredths, so 0.05 still rounds to 0.1; a negative keep is
  // too small to round up.
  const bool roundUp = keep >= 0 && keep < 18 && digits[static_cast<size_t>(keep)] >= '5';
  if (roundUp) {
    // The carry runs left through the nines: 9.96 gives "99", then "00", then "100", printed as
    // 10.0.
    size_t i = tenths.size();
    while (i > 0 && tenths[i - 1] == '9') tenths[--i] = '0';
    if (i == 0) {
      tenths.insert(tenths.begin(), '1');
    } else {
      ++tenths[i - 1];
    }
  }
  const size_t firstNonZero = tenths.find_first_not_of('0');
  // Returning before the sign is written is what turns -0.04 into "0.0".
  if (firstNonZero == std::string::npos)
    return QStringLiteral("0.0").replace(u'.', decimalSeparator);
  tenths.erase(0, std::min(firstNonZero, tenths.size() - 1));

  QString out;
  out.reserve(static_cast<qsizetype>(tenths.size()) + 3);
  if (value < 0) out += u'-';
  if (tenths.size() == 1) {
    out += u'0';
  } else {
    out += QString::fromLatin1(tenths.data(), static_cast<qsizetype>(tenths.size() - 1));
  }
  out += decimalSeparator;
  out += QChar::fromLatin1(tenths.back());
  return out;
}

}  // namespace vx

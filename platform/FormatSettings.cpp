#include "platform/FormatSettings.h"

namespace vx {
namespace {

// Qt 6.4 names no separators: take the first character that stands between two
// fields of the short format. A locale whose format has none keeps the fallback.
QChar SeparatorOf(const QString& format, QChar fallback) {
  bool seenField = false;
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    if (c.isLetter()) {
      seenField = true;
      continue;
    }
    if (c == u'\'') return fallback;  // quoted literal text: no plain separator
    if (!seenField || c.isSpace() || c.isDigit()) continue;
    // A separator only counts when another field follows it.
    for (qsizetype j = i + 1; j < format.size(); ++j) {
      if (format[j].isLetter()) return c;
    }
    return fallback;
  }
  return fallback;
}

}  // namespace

TFormatSettings TFormatSettings::FromLocale(const QLocale& locale) {
  TFormatSettings s;
  s.DateSeparator = SeparatorOf(locale.dateFormat(QLocale::ShortFormat), u'/');
  s.TimeSeparator = SeparatorOf(locale.timeFormat(QLocale::ShortFormat), u':');
  const QString point = locale.decimalPoint();
  if (point.size() == 1 && !point[0].isLetterOrNumber() && !point[0].isSpace()) {
    s.DecimalSeparator = point[0];
  }
  return s;
}

}  // namespace vx

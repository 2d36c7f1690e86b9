#include "platform/format/FormatSettings.h"

namespace vx {
namespace {

// Direction marks some locales put around a separator (ar_EG: "d\u200F/M\u200F/yyyy"); they
// are not what the user sees between the fields.
bool IsDirectionMark(QChar c) {
  return c == u'\u200E' || c == u'\u200F' || c == u'\u061C';
}

// Qt 6.4 names no separators: take the first visible character that stands between two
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
    if (!seenField || c.isSpace() || c.isDigit() || IsDirectionMark(c)) continue;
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

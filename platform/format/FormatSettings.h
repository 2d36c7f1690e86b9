#pragma once
// The user's date, time and decimal separators, read from the regional settings.

#include <QChar>
#include <QLocale>

namespace vx {

struct TFormatSettings {
  QChar DateSeparator = u'/';
  QChar TimeSeparator = u':';
  QChar DecimalSeparator = u'.';

  static TFormatSettings FromLocale(const QLocale& locale);
  static TFormatSettings System() { return FromLocale(QLocale::system()); }
};

}  // namespace vx

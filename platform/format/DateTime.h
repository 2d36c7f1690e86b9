#pragma once
// Date-times as the system keeps them: local time, days since 1899-12-30,
// the fraction being the time of day.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <functional>

#include "platform/format/FormatSettings.h"

namespace vx {

using TDateTime = double;

// The clock gives an instant, not a local time: a local time repeats in the hour summer time
// ends, so the local date-time and its UTC offset are both derived from the one instant.
// Injectable so tests decide what "now" is.
using TClock = std::function<QDateTime()>;

// A local date-time and the UTC offset in force at that instant.
struct TLocalStamp {
  TDateTime Local = 0;
  int UtcOffsetSeconds = 0;
};

TDateTime DateTimeFromQDateTime(const QDateTime& local);
QDateTime QDateTimeFromDateTime(TDateTime value);
TLocalStamp LocalStampOf(const QDateTime& instant);
QDateTime CurrentInstant();

// Pattern formatting: "yyyy", "yy", "mm" (month, or minute after an "hh" field), "dd", "hh",
// "ss"; "/" and ":" print the user's separators; every other character prints as it stands.
QString FormatDateTime(QStringView pattern, TDateTime value, const TFormatSettings& settings);

}  // namespace vx

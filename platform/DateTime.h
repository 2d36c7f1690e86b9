#pragma once
// Date-times as the system keeps them: local time, days since 1899-12-30,
// the fraction being the time of day.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <functional>

#include "platform/FormatSettings.h"

namespace vx {

using TDateTime = double;

// The local clock; injectable so tests decide what "now" is.
using TClock = std::function<TDateTime()>;

TDateTime DateTimeFromQDateTime(const QDateTime& local);
QDateTime QDateTimeFromDateTime(TDateTime value);
TDateTime Now();

// Pattern formatting: "yyyy", "yy", "mm" (month, or minute after an "hh" field), "dd", "hh",
// "ss"; "/" and ":" print the user's separators; every other character prints as it stands.
QString FormatDateTime(QStringView pattern, TDateTime value, const TFormatSettings& settings);

}  // namespace vx

#pragma once
// An alarm rule as the user writes it after --alarm: a limit on one measured quantity
// ("rh>60", "t<2.5") or a silence ("silent>5m"), with its delay, its hysteresis and its
// reminder interval ("rh>60,for=10m,clear=55,repeat=2h").

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <vector>

#include "platform/base/Result.h"

namespace vx {

// WoodEmc and AbsoluteHumidity are formed from each poll's temperature and humidity.
enum class TAlarmQuantity { Humidity, Temperature, DewPoint, Silence, WoodEmc, AbsoluteHumidity };

struct TAlarmRule {
  // The rule's text up to the first comma, written canonically: "rh>060" and "rh>60.0" are
  // "rh>60", "silent>60s" is "silent>1m".
  QString Name;
  TAlarmQuantity Quantity = TAlarmQuantity::Humidity;
  bool Above = true;  // ">": a value above the limit is bad; "<": one below it
  // The limit in the quantity's unit; for a silence, its duration in seconds.
  double Limit = 0;
  // A firing value rule resolves once the value is at or beyond this on the safe side.
  double Clear = 0;
  // How long the condition must hold without a break before the rule fires; for a silence,
  // its duration.
  std::int64_t ForMs = 0;
  std::int64_t RepeatMs = 0;  // 0: no reminders
};

// The word the quantity is written with: "rh", "t", "dp", "silent".
QString QuantityWord(TAlarmQuantity quantity);

// Reads one rule; the error names the rule and says what is wrong with it. A limit lies within
// what a probe can read (0 to 105 %RH, -100 to 200 °C).
TResult<TAlarmRule> ParseAlarmRule(QStringView text);

// Reads every rule of the command line; names must be unique, so a rule given twice in two
// spellings is refused.
TResult<std::vector<TAlarmRule>> ParseAlarmRules(const QStringList& texts);

}  // namespace vx

/*
 * Turns the text of an alarm rule into a checked TAlarmRule, or into an error that quotes the
 * whole text and the reason. The part before the first comma is read first: it settles the
 * quantity, the direction, the limit and the canonical name, and fills in the defaults. The
 * options after it are then taken from left to right and checked against that head, so the head
 * has to be complete before the loop starts. The small readers return nullopt for text they cannot
 * use, and the parser words the message. ParseAlarmRules runs this for a list and compares the
 * canonical names, which is how it finds duplicates.
 */
#include "alarms/AlarmRule.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vx {
namespace {

// The delay of a limit rule without for=. A silence takes its delay from its own duration instead.
constexpr std::int64_t kDefaultForMs = 60'000;
// A week: far beyond any sensible delay, and far from overflowing the millisecond arithmetic.
constexpr std::int64_t kLongestDurationMs = 7LL * 24 * 3600 * 1000;

// What a probe of this kind can read at all: a condensing probe reads a little above 100 %RH.
// Beyond these a value is implausible (the statistics leave such polls out), so no limit lies
// there.
struct TRange {
  // Both ends belong to the range: a limit of exactly 105 %RH is accepted.
  double Lowest, Highest;
};
constexpr TRange kHumidityRange{0, 105};
constexpr TRange kTemperatureRange{-100, 200};  // temperature and dew point, °C
// Wood's equilibrium moisture content stays below 30 % (the fibre saturation point) in any air;
// absolute humidity below 200 g/m³ up to 60 °C, where its formula ends.
constexpr TRange kWoodEmcRange{0, 30};
constexpr TRange kAbsoluteHumidityRange{0, 200};

// Silence is listed only to complete the switch: the parser reads a silence's limit as a duration
// and refuses its clear=, so it asks no range for one.
TRange RangeOf(TAlarmQuantity quantity) {
  switch (quantity) {
    case TAlarmQuantity::Humidity:
      return kHumidityRange;
    case TAlarmQuantity::WoodEmc:
      return kWoodEmcRange;
    case TAlarmQuantity::AbsoluteHumidity:
      return kAbsoluteHumidityRange;
    case TAlarmQuantity::Temperature:
    case TAlarmQuantity::DewPoint:
    case TAlarmQuantity::Silence:
      break;
  }
  return kTemperatureRange;
}

// The limit as the rule's name writes it: the shortest "." text that reads back as the same
// double, so "rh>060", "rh>60.0" and "rh>60" are one rule.
std::string CanonicalNumber(double value) {
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                          value + 0.0,  // -0 is 0
                                          std::chars_format::fixed);
  return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

// A silence's duration in the largest unit that holds it whole: "silent>60s" is "silent>1m".
std::string CanonicalDuration(std::int64_t ms) {
  // The order of the tests matters, as whole hours are whole minutes too: 7,200,000 ms gives "2h",
  // not "120m", while 90,000 ms fits neither and gives "90s". The last division loses nothing,
  // because ReadDurationMs yields whole seconds only.
  if (ms % 3'600'000 == 0) return std::to_string(ms / 3'600'000) + 'h';
  if (ms % 60'000 == 0) return std::to_string(ms / 60'000) + 'm';
  return std::to_string(ms / 1000) + 's';
}

// Both texts go in through one arg call, which replaces the markers in a single pass. With two
// chained calls, a "%2" typed by the user inside the rule would be taken for a marker.
TError Refuse(QStringView rule, const QString& why) {
  return TError{QStringLiteral("alarm rule \"%1\": %2").arg(rule, why)};
}

// A number in "." notation, whatever the user's locale: from_chars never reads the locale.
std::optional<double> ReadNumber(std::string_view text) {
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // from_chars stops at the first character it cannot use and still reports success, so the end is
  // compared as well: "60%" is refused. With the fixed format an exponent is left unread, which
  // refuses "1e2" the same way. "inf" and "nan" do parse, hence the isfinite test.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// "30s", "10m", "2h"; "0" alone, as a zero needs no unit.
std::optional<std::int64_t> ReadDurationMs(std::string_view text) {
  // Zero is a valid result here, also as "0s". Callers for which it makes no sense, the silence
  // and repeat=, refuse it themselves.
  if (text == "0") return 0;
  if (text.size() < 2) return std::nullopt;
  std::int64_t unitMs = 0;
  switch (text.back()) {
    case 's':
      unitMs = 1000;
      break;
    case 'm':
      unitMs = 60'000;
      break;
    case 'h':
      unitMs = 3'600'000;
      break;
    default:
      return std::nullopt;
  }
  const std::string_view digits = text.substr(0, text.size() - 1);
  // Digits only: from_chars would take "-0" as zero.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // Dividing the bound instead of multiplying the count keeps the test itself from overflowing.
  // For hours the bound is 604,800,000 / 3,600,000 = 168, so "168h" passes and "169h" is refused.
  if (error != std::errc() || end != digits.data() + digits.size() || count < 0 ||
      count > kLongestDurationMs / unitMs) {
    return std::nullopt;
  }
  return count * unitMs;
}

// The match is exact: "RH" or "rh " is unknown. QuantityWord is the inverse, and a new quantity
// needs its word in both.
std::optional<TAlarmQuantity> ReadQuantity(std::string_view word) {
  if (word == "rh") return TAlarmQuantity::Humidity;
  if (word == "t") return TAlarmQuantity::Temperature;
  if (word == "dp") return TAlarmQuantity::DewPoint;
  if (word == "silent") return TAlarmQuantity::Silence;
  if (word == "emc") return TAlarmQuantity::WoodEmc;
  if (word == "ah") return TAlarmQuantity::AbsoluteHumidity;
  return std::nullopt;
}

bool InRange(TAlarmQuantity quantity, double value) {
  const TRange range = RangeOf(quantity);
  return value >= range.Lowest && value <= range.Highest;
}

// The numbers are written out by hand, so a change to one of the ranges above has to be repeated
// here.
QString RangeText(TAlarmQuantity quantity) {
  switch (quantity) {
    case TAlarmQuantity::Humidity:
      return QStringLiteral("what a probe reads (0 to 105 %RH)");
    case TAlarmQuantity::WoodEmc:
      return QStringLiteral("what wood can hold (0 to 30 % EMC)");
    case TAlarmQuantity::AbsoluteHumidity:
      return QStringLiteral("what air can hold (0 to 200 g/m³)");
    case TAlarmQuantity::Temperature:
    case TAlarmQuantity::DewPoint:
    case TAlarmQuantity::Silence:
      break;
  }
  return QStringLiteral("what a probe reads (-100 to 200 °C)");
}

QString Quoted(std::string_view text) {
  return QLatin1Char('"') + QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())) +
         QLatin1Char('"');
}

}  // namespace

// Supplies the front of a limit rule's canonical name, so two rules on one quantity can only meet
// as duplicates if the word is the same for both.
QString QuantityWord(TAlarmQuantity quantity) {
  switch (quantity) {
    case TAlarmQuantity::Humidity:
      return QStringLiteral("rh");
    case TAlarmQuantity::Temperature:
      return QStringLiteral("t");
    case TAlarmQuantity::DewPoint:
      return QStringLiteral("dp");
    case TAlarmQuantity::Silence:
      return QStringLiteral("silent");
    case TAlarmQuantity::WoodEmc:
      return QStringLiteral("emc");
    case TAlarmQuantity::AbsoluteHumidity:
      return QStringLiteral("ah");
  }
  return {};
}

// All the views below point into bytes, which therefore has to live until the return; the rule
// itself keeps only copies.
TResult<TAlarmRule> ParseAlarmRule(QStringView text) {
  const std::string bytes = text.toUtf8().toStdString();
  const std::string_view all(bytes);
  const size_t comma = all.find(',');
  const std::string_view head = all.substr(0, comma);

  TAlarmRule rule;
  rule.Name = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size()));
  // The first sign splits the head. A second one falls into the limit and fails there: "rh>>60"
  // leaves ">60", which is no number.
  const size_t op = head.find_first_of("<>");
  if (op == std::string_view::npos) {
    return Refuse(text,
                  QStringLiteral("expected QUANTITY>LIMIT, QUANTITY<LIMIT or silent>DURATION"));
  }
  const std::optional<TAlarmQuantity> quantity = ReadQuantity(head.substr(0, op));
  if (!quantity) {
    return Refuse(text, QStringLiteral("unknown quantity %1 (rh, t, dp, emc, ah or silent)")
                            .arg(Quoted(head.substr(0, op))));
  }
  rule.Quantity = *quantity;
  rule.Above = head[op] == '>';
  const std::string_view limit = head.substr(op + 1);
  const bool silence = rule.Quantity == TAlarmQuantity::Silence;
  if (silence) {
    if (!rule.Above) return Refuse(text, QStringLiteral("a silence can only be silent>DURATION"));
    const std::optional<std::int64_t> duration = ReadDurationMs(limit);
    if (!duration || *duration == 0) {
      return Refuse(
          text, QStringLiteral("%1 is not a duration such as 30s, 10m or 2h").arg(Quoted(limit)));
    }
    // One duration is kept in two units: "silent>5m" gives ForMs 300,000 and Limit 300.
    rule.ForMs = *duration;
    rule.Limit = static_cast<double>(*duration) / 1000.0;
    rule.Name = QStringLiteral("silent>") + QString::fromStdString(CanonicalDuration(*duration));
  } else {
    const std::optional<double> value = ReadNumber(limit);
    if (!value) {
      return Refuse(
          text,
          QStringLiteral("the limit %1 is not a number in \".\" notation").arg(Quoted(limit)));
    }
    if (!InRange(rule.Quantity, *value)) {
      return Refuse(text, QStringLiteral("the limit %1 lies outside %2")
                              .arg(Quoted(limit), RangeText(rule.Quantity)));
    }
    rule.Limit = *value;
    // Without clear= there is no hysteresis: the rule resolves at the limit itself.
    rule.Clear = *value;
    rule.ForMs = kDefaultForMs;
    rule.Name = QuantityWord(rule.Quantity) + QLatin1Char(head[op]) +
                QString::fromStdString(CanonicalNumber(*value));
  }

  std::set<std::string_view> seen;
  std::string_view rest =
      comma == std::string_view::npos ? std::string_view() : all.substr(comma + 1);
  // Kept apart from rest being empty, so that a trailing comma is noticed: "rh>60," still runs the
  // loop once, with an empty option, and is refused.
  bool more = comma != std::string_view::npos;
  while (more) {
    const size_t next = rest.find(',');
    const std::string_view option = rest.substr(0, next);
    more = next != std::string_view::npos;
    rest = more ? rest.substr(next + 1) : std::string_view();

    const size_t equals = option.find('=');
    const std::string_view key = option.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
    if (equals == std::string_view::npos || (key != "for" && key != "clear" && key != "repeat")) {
      return Refuse(
          text, QStringLiteral("unknown option %1 (for=, clear=, repeat=)").arg(Quoted(option)));
    }
    if (!seen.insert(key).second) {
      return Refuse(text, QStringLiteral("%1= is given twice").arg(Quoted(key)));
    }
    if (key == "clear") {
      if (silence) return Refuse(text, QStringLiteral("a silence has no clear="));
      const std::optional<double> clear = ReadNumber(value);
      if (!clear) {
        return Refuse(
            text, QStringLiteral("clear=%1 is not a number in \".\" notation").arg(Quoted(value)));
      }
      if (!InRange(rule.Quantity, *clear)) {
        return Refuse(text, QStringLiteral("clear=%1 lies outside %2")
                                .arg(Quoted(value), RangeText(rule.Quantity)));
      }
      // Equality is allowed. For "rh>60", clear=55 and clear=60 pass and clear=65 is refused; for
      // "t<2.5" it is the other way round, and clear=2 is refused.
      if (rule.Above ? *clear > rule.Limit : *clear < rule.Limit) {
        return Refuse(text,
                      QStringLiteral("clear=%1 lies on the wrong side of the limit (it must be %2)")
                          .arg(Quoted(value), rule.Above ? QStringLiteral("at or below it")
                                                         : QStringLiteral("at or above it")));
      }
      rule.Clear = *clear;
      // The code below reads the value as a duration, which a clear= value is not.
      continue;
    }
    const std::optional<std::int64_t> duration = ReadDurationMs(value);
    if (!duration) {
      return Refuse(text,
                    QStringLiteral("%1=%2 is not a duration such as 30s, 10m or 2h")
                        .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                             Quoted(value)));
    }
    if (key == "for") {
      if (silence)
        return Refuse(text,
                      QStringLiteral("a silence's delay is its own duration; it has no for="));
      // for=0 is accepted and replaces the default minute with no delay at all.
      rule.ForMs = *duration;
    } else {
      if (*duration == 0) return Refuse(text, QStringLiteral("repeat= must be longer than 0"));
      rule.RepeatMs = *duration;
    }
  }
  return rule;
}

// Stops at the first rule that fails and returns its error, without the rules read before it. An
// empty list gives an empty vector. The options are not part of the name, so "rh>60" and
// "rh>60,for=10m" cannot stand together.
TResult<std::vector<TAlarmRule>> ParseAlarmRules(const QStringList& texts) {
  std::vector<TAlarmRule> rules;
  for (const QString& text : texts) {
    TResult<TAlarmRule> rule = ParseAlarmRule(text);
    if (!rule) return TError{rule.Error()};
    for (const TAlarmRule& earlier : rules) {
      if (earlier.Name == rule->Name) {
        // Names are written canonically, so two spellings of one rule meet here.
        return Refuse(text, QStringLiteral("another rule has the name \"%1\"").arg(rule->Name));
      }
    }
    rules.push_back(std::move(rule).Value());
  }
  return rules;
}

}  // namespace vx

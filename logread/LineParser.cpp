/*
 * Turns one line of text into an instant and its values without allocating memory. ParseLine cuts
 * the line at its first comma, gives the part before it to ParseInstant and the fields after it to
 * ParseValue, which leans on ParseDecimal. What is remembered between lines sits in the caller's
 * TDayCache. A failure comes back as false or Bad, and the output arguments may be partly filled
 * by then, so they count only after success.
 */
#include "logread/LineParser.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace vx::logread {
namespace {

bool Digits(const char* p, int n, int& out) {
  int v = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned d = static_cast<unsigned>(p[i]) - '0';
    if (d > 9) return false;
    v = v * 10 + static_cast<int>(d);
  }
  out = v;
  return true;
}

bool IsLeap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A finite number filling the whole field, or an empty field (absent).
bool ParseValue(const char* first, const char* last, double& out) {
  if (first == last) {
    out = kAbsent;
    return true;
  }
  // std::from_chars also accepts "inf" and "nan"; without the finite test a written nan would pass
  // for an absent value.
  return ParseDecimal(first, last, out) && std::isfinite(out);
}

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

bool ParseDecimal(const char* first, const char* last, double& out) {
  // [-]digits[.digits] with at most 15 digits: the digits are an exact double, and so is the
  // power of ten, so one division gives the correctly rounded value, the one std::from_chars
  // gives. Anything else (exponents, more digits) goes to std::from_chars.
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) ++p;
  uint64_t mantissa = 0;
  int digits = 0;
  int fraction = -1;  // digits after the point, once a point was seen
  for (; p != last; ++p) {
    const unsigned d = static_cast<unsigned>(*p) - '0';
    if (d <= 9) {
      mantissa = mantissa * 10 + d;
      ++digits;
      if (fraction >= 0) ++fraction;
    } else if (*p == '.' && fraction < 0) {
      fraction = 0;
    } else {
      break;
    }
  }
  // "45.25" arrives here as mantissa 4525 with fraction 2 and becomes 4525 / 100. The mantissa of
  // a very long number may have wrapped, but the limit of 15 digits discards it and also keeps the
  // index into kPowersOfTen at 15 or less. A number ending in its point has fraction 0 and is left
  // to std::from_chars.
  if (p == last && digits > 0 && digits <= 15 && fraction != 0) {
    double v = static_cast<double>(mantissa);
    if (fraction > 0) v /= kPowersOfTen[fraction];
    out = negative ? -v : v;
    return true;
  }
  const auto [end, ec] = std::from_chars(first, last, out);
  return ec == std::errc() && end == last;
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting the year from March puts the leap day last, so one formula fits the month lengths.
  // 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080: 4 * 146097 + 135080 -
  // 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool ParseInstant(std::string_view s, int64_t& utcMs, TDayCache* cache) {
  // YYYY-MM-DDTHH:MM:SS is 19 characters; the zone needs at least "Z".
  if (s.size() < 20) return false;
  const char* p = s.data();
  int hour, minute, second;
  if (p[10] != 'T' || !Digits(p + 11, 2, hour) || p[13] != ':' || !Digits(p + 14, 2, minute) ||
      p[16] != ':' || !Digits(p + 17, 2, second) || hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  int64_t days;
  // Only dates that passed the checks below are stored, so ten equal bytes make those checks
  // needless.
  if (cache != nullptr && cache->Valid && std::memcmp(cache->Date, p, 10) == 0) {
    days = cache->Days;
  } else {
    int year, month, day;
    // A year before 1970 is a clock never set, not a poll (four digits end at 9999).
    if (!Digits(p, 4, year) || year < 1970 || p[4] != '-' || !Digits(p + 5, 2, month) ||
        p[7] != '-' || !Digits(p + 8, 2, day) || month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > DaysInMonth(year, static_cast<unsigned>(month))) {
      return false;
    }
    days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    if (cache != nullptr) {
      std::memcpy(cache->Date, p, 10);
      cache->Days = days;
      cache->Valid = true;
    }
  }
  size_t i = 19;
  int ms = 0;
  if (s[i] == '.') {
    ++i;
    const size_t start = i;
    while (i < s.size() && static_cast<unsigned>(s[i]) - '0' <= 9) {
      // Digits after the third are dropped, not rounded: .1239 gives 123, while .5 gives 5 and is
      // scaled to 500 below.
      if (i - start < 3) ms = ms * 10 + (s[i] - '0');
      ++i;
    }
    const size_t n = i - start;
    if (n == 0 || n > 9) return false;
    for (size_t k = n; k < 3; ++k) ms *= 10;
  }
  int offsetMinutes = 0;
  if (i < s.size() && s[i] == 'Z') {
    ++i;
  } else {
    int oh, om;
    if (s.size() - i != 6 || (s[i] != '+' && s[i] != '-') || !Digits(p + i + 1, 2, oh) ||
        p[i + 3] != ':' || !Digits(p + i + 4, 2, om) || oh > 23 || om > 59) {
      return false;
    }
    offsetMinutes = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    i += 6;
  }
  if (i != s.size()) return false;
  const int64_t localSeconds = days * 86400 + hour * 3600 + minute * 60 + second;
  utcMs = (localSeconds - offsetMinutes * 60) * 1000 + ms;
  return true;
}

TLineKind ParseLine(std::string_view line, TPoll& poll, TDayCache* cache) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const char* p = line.data();
  const char* end = p + line.size();
  const char* c1 = static_cast<const char*>(std::memchr(p, ',', line.size()));
  if (c1 == nullptr) return TLineKind::Bad;
  if (!ParseInstant(std::string_view(p, static_cast<size_t>(c1 - p)), poll.InstantMs, cache)) {
    // The header is looked for only once the first field has failed as an instant, so records
    // never pay for the comparison.
    return line == kLogHeader ? TLineKind::Header : TLineKind::Bad;
  }
  const char* f = c1 + 1;
  for (int q = 0; q < kQuantities; ++q) {
    const char* comma = f;
    while (comma != end && *comma != ',') ++comma;
    // The end of the line must coincide with the last quantity: too few fields fail early, too
    // many fail at the last one.
    if ((comma == end) != (q == kQuantities - 1)) return TLineKind::Bad;
    if (!ParseValue(f, comma, poll.Value[q])) return TLineKind::Bad;
    f = comma + 1;
  }
  return TLineKind::Record;
}

}  // namespace vx::logread

// Writes a realistic session log for the benchmarks: a poll every 500 ms with a daily swing of
// temperature and humidity, noise, polls without reply, a few pauses of the program, and Berlin's
// summer-time changes in the offsets. Usage: gen_log OUT DAYS [START_YYYYMMDD]
// A year (365 days) is 63 million lines, about 3 GB.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "logread/LineParser.h"

namespace {

using vx::logread::DaysFromCivil;

// The last Sunday of a month, as days since the epoch (1970-01-01 was a Thursday).
int64_t LastSunday(int year, unsigned month) {
  const int64_t firstOfNext =
      month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
  int64_t d = firstOfNext - 1;
  while (((d % 7) + 7 + 4) % 7 != 0) --d;
  return d;
}

// Berlin's offset in minutes at a UTC instant: summer time from 01:00Z on the last Sunday of
// March to 01:00Z on the last Sunday of October.
int OffsetMinutes(int64_t utcMs, int year) {
  const int64_t begin = LastSunday(year, 3) * 86'400'000 + 3'600'000;
  const int64_t end = LastSunday(year, 10) * 86'400'000 + 3'600'000;
  return utcMs >= begin && utcMs < end ? 120 : 60;
}

void Civil(int64_t days, int& y, unsigned& m, unsigned& d) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

char* Two(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

char* Value(char* p, double v) {
  return std::to_chars(p, p + 32, std::round(v * 100) / 100).ptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: gen_log OUT DAYS [START_YYYYMMDD]\n");
    return 2;
  }
  const int days = std::atoi(argv[2]);
  const int start = argc > 3 ? std::atoi(argv[3]) : 20260101;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs("time,rh_percent,temperature_c,dewpoint_c\n", out);
  std::mt19937_64 rng(42);
  std::normal_distribution<double> noise(0, 0.05);
  std::uniform_real_distribution<double> unit(0, 1);
  const int64_t startMs =
      DaysFromCivil(start / 10000, (start / 100) % 100, start % 100) * 86'400'000 - 3'600'000;
  const int64_t endMs = startMs + int64_t{days} * 86'400'000;
  std::string buf;
  buf.reserve(1 << 22);
  int year = 0;
  int64_t yearEndMs = 0;
  for (int64_t t = startMs; t < endMs; t += 500) {
    // A pause of the program of 1 to 6 hours about once in 40 days, and of 3 s to 3 min daily.
    if (unit(rng) < 1.0 / (40 * 172'800.0))
      t += static_cast<int64_t>(3'600'000 * (1 + 5 * unit(rng)));
    if (unit(rng) < 1.0 / 172'800.0) t += static_cast<int64_t>(3'000 + 177'000 * unit(rng));
    if (t >= yearEndMs) {
      int y;
      unsigned m, d;
      Civil(t / 86'400'000, y, m, d);
      year = y;
      yearEndMs = DaysFromCivil(y + 1, 1, 1) * 86'400'000 - 7'200'000;
    }
    const int offset = OffsetMinutes(t, year);
    const int64_t local = t + int64_t{offset} * 60'000;
    int y;
    unsigned mo, d;
    Civil(local / 86'400'000, y, mo, d);
    const int64_t msOfDay = local % 86'400'000;
    char line[128];
    char* p = line;
    p = std::to_chars(p, p + 4, y).ptr;
    *p++ = '-';
    p = Two(p, mo);
    *p++ = '-';
    p = Two(p, d);
    *p++ = 'T';
    p = Two(p, static_cast<unsigned>(msOfDay / 3'600'000));
    *p++ = ':';
    p = Two(p, static_cast<unsigned>(msOfDay / 60'000 % 60));
    *p++ = ':';
    p = Two(p, static_cast<unsigned>(msOfDay / 1000 % 60));
    *p++ = '.';
    const auto ms = static_cast<unsigned>(msOfDay % 1000);
    *p++ = static_cast<char>('0' + ms / 100);
    p = Two(p, ms % 100);
    *p++ = '+';
    p = Two(p, static_cast<unsigned>(offset / 60));
    *p++ = ':';
    p = Two(p, static_cast<unsigned>(offset % 60));
    *p++ = ',';
    if (unit(rng) >= 0.002) {  // one poll in 500 without reply
      const double day = 2 * M_PI * static_cast<double>(msOfDay) / 86'400'000.0;
      const double season = 2 * M_PI * static_cast<double>(t - startMs) / (365.25 * 86'400'000.0);
      const double temp = 20 + 2.5 * std::sin(day - 2) + 3 * std::sin(season) + noise(rng);
      const double rh = 50 - 8 * std::sin(day - 2) + 5 * std::cos(season) + noise(rng) * 4;
      // Magnus formula over water.
      const double g = std::log(rh / 100) + 17.62 * temp / (243.12 + temp);
      const double dew = 243.12 * g / (17.62 - g);
      p = Value(p, rh);
      *p++ = ',';
      p = Value(p, temp);
      *p++ = ',';
      p = Value(p, dew);
    } else {
      *p++ = ',';
      *p++ = ',';
    }
    *p++ = '\n';
    buf.append(line, p);
    if (buf.size() > (1 << 22) - 256) {
      std::fwrite(buf.data(), 1, buf.size(), out);
      buf.clear();
    }
  }
  std::fwrite(buf.data(), 1, buf.size(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}

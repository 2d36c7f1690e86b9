#include "logline/LogLine.h"

#include <QDateTime>
#include <charconv>
#include <cstdlib>

namespace vx {
namespace {

void AppendDigits(std::string& out, int value, int width) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(static_cast<size_t>(std::max<std::ptrdiff_t>(0, width - (res.ptr - buf))), '0');
  out.append(buf, res.ptr);
}

// 2026-12-15T14:03:07.500+01:00
void AppendTimestamp(std::string& out, TDateTime stamp, int utcOffsetSeconds) {
  const QDateTime local = QDateTimeFromDateTime(stamp);
  const QDate date = local.date();
  const QTime time = local.time();
  AppendDigits(out, date.year(), 4);
  out += '-';
  AppendDigits(out, date.month(), 2);
  out += '-';
  AppendDigits(out, date.day(), 2);
  out += 'T';
  AppendDigits(out, time.hour(), 2);
  out += ':';
  AppendDigits(out, time.minute(), 2);
  out += ':';
  AppendDigits(out, time.second(), 2);
  out += '.';
  AppendDigits(out, time.msec(), 3);
  out += utcOffsetSeconds < 0 ? '-' : '+';
  const int minutes =
      std::abs(utcOffsetSeconds) / 60;  // seconds of historic mean-time offsets dropped
  AppendDigits(out, minutes / 60, 2);
  out += ':';
  AppendDigits(out, minutes % 60, 2);
}

// Shortest text that reads back to the same double; std::to_chars ignores the C locale.
// A negative value is a measurement too (a dew point below freezing); only NoValue is absent.
void AppendValue(std::string& out, double value) {
  if (value == NoValue) return;
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

}  // namespace

std::string FormatLogLine(const TRecData& slot, int utcOffsetSeconds) {
  std::string line;
  line.reserve(96);
  AppendTimestamp(line, slot.Stamp, utcOffsetSeconds);
  for (const double value : {slot.RH, slot.Temp, slot.DP}) {
    line += ',';
    AppendValue(line, value);
  }
  return line;
}

}  // namespace vx

#pragma once
// Session logs written for the tests: lines formatted through QDateTime, a road apart from the
// reader's own date arithmetic, and .gz files through zlib's gzip writer.

#include <zlib.h>

#include <QDateTime>
#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "logread/LineParser.h"

namespace vx::logread::testing {

// Berlin: the offset in force at a UTC instant, summer time included.
inline int BerlinOffsetSeconds(int64_t utcMs) {
  static const QTimeZone berlin("Europe/Berlin");
  return berlin.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC));
}

inline std::string Number(double v) {
  if (std::isnan(v)) return {};
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

inline std::string Line(int64_t utcMs, double rh, double t, double dp) {
  const QDateTime local =
      QDateTime::fromMSecsSinceEpoch(utcMs, Qt::OffsetFromUTC, BerlinOffsetSeconds(utcMs));
  return local.toString(Qt::ISODateWithMs).toStdString() + "," + Number(rh) + "," + Number(t) +
         "," + Number(dp) + "\n";
}

inline std::string Header() {
  return std::string(kLogHeader) + "\n";
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline void AppendFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::app) << text;
}

inline void WriteGz(const std::filesystem::path& p, const std::string& text) {
  gzFile f = gzopen(p.c_str(), "wb6");
  gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
  gzclose(f);
}

// polls every `stepMs` from `fromMs`, `count` of them, with values that move with time.
inline std::string Polls(int64_t fromMs, int64_t stepMs, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    const int64_t t = fromMs + stepMs * i;
    s += Line(t, 40 + (i % 200) * 0.125, 20 + (i % 50) * 0.25, 5 + (i % 10) * 0.5);
  }
  return s;
}

}  // namespace vx::logread::testing

#pragma once
// A time zone for the length of a scope: TZ set and the C library told; the earlier TZ (or its
// absence) comes back at the end.

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace vx::test {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone)
      : saved_(qgetenv("TZ")), hadTz_(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadTz_) {
      qputenv("TZ", saved_);
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  QByteArray saved_;
  bool hadTz_;
};

}  // namespace vx::test

#pragma once
// What a scrape receives: the poll figures as metric families in Prometheus' text exposition
// format, built with the field's own client library (its registry, its metric types and its
// serializer). Safe to call from any thread; the user-interface thread only ever meets the
// figures' own short lock.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "metrics/PollMetrics.h"

namespace vx {

struct TMetricsInfo {
  std::string Version;
  std::string Device;  // the serial device as the user named it
  // The configured alarm rules, each served as velmorixhc2_alarm_firing{alarm="NAME"} from the
  // start; AlarmFiring answers, from any thread, which of them fire now, in the same order.
  std::vector<std::string> AlarmNames = {};
  std::function<std::vector<bool>()> AlarmFiring = {};
};

class TExposition {
 public:
  // Reads the figures at each Text(); they must outlive this object.
  TExposition(const TPollMetrics& polls, const TMetricsInfo& info);
  ~TExposition();
  TExposition(const TExposition&) = delete;
  TExposition& operator=(const TExposition&) = delete;

  // The whole text as of now.
  std::string Text() const;

  // The content type of that text.
  static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

 private:
  class TFamilies;
  std::unique_ptr<TFamilies> families_;
};

}  // namespace vx

#pragma once
// The metrics as a listener on the road of one sample: each answered poll becomes the figures
// a scrape reads.

#include "metrics/PollMetrics.h"
#include "sample/road/SampleRoad.h"

namespace vx {

class TMetricsListener final : public ISampleListener {
 public:
  explicit TMetricsListener(TPollMetrics& polls) : polls_(polls) {}

  void PollAnswered(const TPollAnswered& poll) override;

 private:
  TPollMetrics& polls_;
};

}  // namespace vx

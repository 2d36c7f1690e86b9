#pragma once
// The road of one sample: the measurement cycle publishes each answered poll and each closed
// slot here, and every listener receives them in the order they happened, on the
// user-interface thread. The cycle knows nothing of who listens.

#include <vector>

#include "sample/road/Sample.h"

namespace vx {

class ISampleListener {
 public:
  virtual ~ISampleListener() = default;
  virtual void PollAnswered(const TPollAnswered& /*poll*/) {}
  virtual void SlotClosed(const TSlotClosed& /*slot*/) {}
  // The user started or stopped measuring (the program's end is no stop: its owner says that).
  virtual void MeasuringStarted() {}
  virtual void MeasuringStopped() {}
};

class TSampleRoad {
 public:
  // The listener is not owned and must outlive the road's use; listeners hear in the order
  // they were added.
  void Add(ISampleListener& listener) { listeners_.push_back(&listener); }

  void PublishPollAnswered(const TPollAnswered& poll) const {
    for (ISampleListener* listener : listeners_) listener->PollAnswered(poll);
  }
  void PublishSlotClosed(const TSlotClosed& slot) const {
    for (ISampleListener* listener : listeners_) listener->SlotClosed(slot);
  }
  void PublishMeasuringStarted() const {
    for (ISampleListener* listener : listeners_) listener->MeasuringStarted();
  }
  void PublishMeasuringStopped() const {
    for (ISampleListener* listener : listeners_) listener->MeasuringStopped();
  }

 private:
  std::vector<ISampleListener*> listeners_;
};

}  // namespace vx

#pragma once
// The HTTP server of /metrics: it listens, answers GET and HEAD there from its own thread, and
// stops promptly. No client that connects and says nothing, or says it slowly, holds up a
// scrape or the stop. What it serves is TExposition's text.

#include <memory>
#include <string>

#include "metrics/Exposition.h"
#include "metrics/ListenAddress.h"
#include "metrics/MetricsListener.h"
#include "metrics/PollMetrics.h"
#include "platform/base/Result.h"
#include "sample/road/SampleRoad.h"

struct MHD_Daemon;

namespace vx {

class TMetricsServer {
 public:
  // Listens at once; the error names the address and the reason when it cannot (the port is
  // taken, the address is not this machine's).
  static TResult<std::unique_ptr<TMetricsServer>> Start(const TListenAddress& address,
                                                        const TMetricsInfo& info);
  ~TMetricsServer();
  TMetricsServer(const TMetricsServer&) = delete;
  TMetricsServer& operator=(const TMetricsServer&) = delete;

  // What feeds the figures: add it to the road of one sample (user-interface thread).
  ISampleListener& Listener() { return listener_; }

  // The address with the port actually bound, as "127.0.0.1:41809".
  const std::string& BoundAddress() const { return bound_; }

 private:
  struct TStopDaemon {
    void operator()(MHD_Daemon* daemon) const;
  };
  explicit TMetricsServer(const TMetricsInfo& info);

  // Declared in this order so that the server stops before what it reads goes away.
  TPollMetrics polls_;
  TMetricsListener listener_{polls_};
  TExposition exposition_;
  std::unique_ptr<MHD_Daemon, TStopDaemon> daemon_;
  std::string bound_;
};

}  // namespace vx

#pragma once
// Serves the poll figures at /metrics in the text format that Prometheus and its kin scrape,
// with the field's own client library: its registry, its serializer and its HTTP server.
// A scrape copies the figures under their short lock and does the rest on the server's thread.

#include <memory>
#include <string>

#include "metrics/ListenAddress.h"
#include "metrics/PollMetrics.h"

namespace prometheus {
class Exposer;
}  // namespace prometheus

namespace vx {

struct TMetricsInfo {
  std::string Version;
  std::string Device;  // the serial device as the user named it
};

class TMetricsServer {
 public:
  // Listens at once. Returns nullptr and sets *error (the address and the reason) when it
  // cannot: the port is taken, the address is not this machine's.
  static std::unique_ptr<TMetricsServer> Start(const TListenAddress& address,
                                               const TMetricsInfo& info, std::string* error);
  ~TMetricsServer();
  TMetricsServer(const TMetricsServer&) = delete;
  TMetricsServer& operator=(const TMetricsServer&) = delete;

  // On the user-interface thread, after each poll's hand-over (see TPollMetrics::Record).
  void Record(bool replied, const TRecData& slot) { polls_.Record(replied, slot); }

  // The address with the port actually bound, as "127.0.0.1:41809".
  const std::string& BoundAddress() const { return bound_; }

 private:
  class TCollectable;
  TMetricsServer() = default;

  // Declared in this order so that the server stops before what it reads goes away.
  TPollMetrics polls_;
  std::shared_ptr<TCollectable> collectable_;
  std::unique_ptr<prometheus::Exposer> exposer_;
  TListenAddress listening_;  // with the port actually bound
  std::string bound_;
};

}  // namespace vx

#include "metrics/MetricsServer.h"

#include <CivetServer.h>
#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <prometheus/collectable.h>
#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

namespace vx {
namespace {

constexpr unsigned kCivetwebIpv6Feature = 8;

// A gauge that is there only while it has a value.
class TOptionalGauge {
 public:
  explicit TOptionalGauge(prometheus::Family<prometheus::Gauge>& family) : family_(family) {}

  void Show(const std::optional<double>& value) {
    if (value) {
      if (gauge_ == nullptr) gauge_ = &family_.Add({});
      gauge_->Set(*value);
    } else if (gauge_ != nullptr) {
      family_.Remove(gauge_);
      gauge_ = nullptr;
    }
  }

 private:
  prometheus::Family<prometheus::Gauge>& family_;
  prometheus::Gauge* gauge_ = nullptr;
};

prometheus::Family<prometheus::Gauge>& GaugeFamily(prometheus::Registry& registry, const char* name,
                                                   const char* help) {
  return prometheus::BuildGauge().Name(name).Help(help).Register(registry);
}

prometheus::Counter& SingleCounter(prometheus::Registry& registry, const char* name,
                                   const char* help) {
  return prometheus::BuildCounter().Name(name).Help(help).Register(registry).Add({});
}

void AdvanceTo(prometheus::Counter& counter, std::uint64_t total) {
  const double step = static_cast<double>(total) - counter.Value();
  if (step > 0) counter.Increment(step);
}

struct TSocketAddress {
  sockaddr_storage Storage{};
  socklen_t Length = 0;
};

TSocketAddress SocketAddress(const TListenAddress& address) {
  TSocketAddress socket;
  if (address.Ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&socket.Storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(address.Port);
    ::inet_pton(AF_INET6, address.Host.c_str(), &in6->sin6_addr);
    socket.Length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&socket.Storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(address.Port);
    ::inet_pton(AF_INET, address.Host.c_str(), &in4->sin_addr);
    socket.Length = sizeof *in4;
  }
  return socket;
}

// Why the address cannot be bound, learnt from a socket of our own: the HTTP server only says
// that it failed.
std::string BindProblem(const TListenAddress& address) {
  const TSocketAddress socket = SocketAddress(address);
  const int fd = ::socket(socket.Storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::generic_category().message(errno);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const int code =
      ::bind(fd, reinterpret_cast<const sockaddr*>(&socket.Storage), socket.Length) == 0 ? 0
                                                                                         : errno;
  ::close(fd);
  if (code == EADDRNOTAVAIL) {
    return std::generic_category().message(code) + " (not an address of this machine)";
  }
  if (code != 0) return std::generic_category().message(code);
  return "the HTTP server could not bind it";
}

// Every scrape is answered in plain text, also when the client accepts gzip (Prometheus always
// does). The exposer compresses whenever the request's Accept-Encoding names gzip, and for a
// text of about 2 kB its zlib set-up (some 400 kB of state allocated, zeroed and freed for each
// response) cost more than the rest of the scrape: at one scrape a second, 1.2 to 1.5 ms of CPU
// a gzip scrape, still 0.66 to 0.74 ms with that memory kept mapped, against 0.42 to 0.47 ms in
// plain text. Identity is an encoding every client accepts unless it says otherwise, which
// Prometheus does not. The server then goes on with the request as usual (0).
int AnswerInPlainText(mg_connection* connection) {
  // The parsed request belongs to the connection, which is not const: only the accessor is.
  auto* request = const_cast<mg_request_info*>(mg_get_request_info(connection));
  if (request == nullptr) return 0;
  for (int i = 0; i < request->num_headers; ++i) {
    mg_header& header = request->http_headers[i];
    if (mg_strcasecmp(header.name, "Accept-Encoding") == 0) header.value = "identity";
  }
  return 0;
}

// Opens a connection to the server and drops it at once, without waiting for it to be taken.
void Knock(const TSocketAddress& socket) {
  const int fd = ::socket(socket.Storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  ::connect(fd, reinterpret_cast<const sockaddr*>(&socket.Storage), socket.Length);
  ::close(fd);
}

}  // namespace

// The registry and its metrics, brought up to date from the figures at each scrape. Only
// scrapes touch them, one at a time; the user-interface thread only ever meets the figures'
// own short lock.
class TMetricsServer::TCollectable final : public prometheus::Collectable {
 public:
  TCollectable(const TPollMetrics& polls, const TMetricsInfo& info)
      : polls_(polls),
        humidity_(GaugeFamily(registry_, "velmorixhc2_humidity_percent",
                              "Relative humidity of the latest completed poll, in percent")),
        temperature_(GaugeFamily(registry_, "velmorixhc2_temperature_celsius",
                                 "Temperature of the latest completed poll, in degrees Celsius")),
        dewPoint_(GaugeFamily(registry_, "velmorixhc2_dew_point_celsius",
                              "Dew point of the latest completed poll, in degrees Celsius")),
        lastReply_(GaugeFamily(registry_, "velmorixhc2_last_reply_timestamp_seconds",
                               "When the last reply with a value was decoded, in Unix seconds")),
        pollsTotal_(SingleCounter(registry_, "velmorixhc2_polls_total", "Polls of the probe")),
        pollsWithoutReply_(SingleCounter(registry_, "velmorixhc2_polls_without_reply_total",
                                         "Polls that brought no reply")),
        repliesWithoutValues_(SingleCounter(registry_, "velmorixhc2_replies_without_values_total",
                                            "Replies from which no value could be read")) {
    GaugeFamily(registry_, "velmorixhc2_info",
                "The program's version and the serial device it polls")
        .Add({{"version", info.Version}, {"device", info.Device}})
        .Set(1);
  }

  std::vector<prometheus::MetricFamily> Collect() const override {
    const std::scoped_lock scrape(scrapeMutex_);
    const TPollMetricsSample sample = polls_.Sample();
    humidity_.Show(sample.Humidity);
    temperature_.Show(sample.Temperature);
    dewPoint_.Show(sample.DewPoint);
    lastReply_.Show(sample.LastReplyUnixSeconds);
    AdvanceTo(pollsTotal_, sample.Polls);
    AdvanceTo(pollsWithoutReply_, sample.PollsWithoutReply);
    AdvanceTo(repliesWithoutValues_, sample.RepliesWithoutValues);
    return registry_.Collect();
  }

 private:
  const TPollMetrics& polls_;
  mutable std::mutex scrapeMutex_;
  prometheus::Registry registry_;
  mutable TOptionalGauge humidity_;
  mutable TOptionalGauge temperature_;
  mutable TOptionalGauge dewPoint_;
  mutable TOptionalGauge lastReply_;
  prometheus::Counter& pollsTotal_;
  prometheus::Counter& pollsWithoutReply_;
  prometheus::Counter& repliesWithoutValues_;
};

std::unique_ptr<TMetricsServer> TMetricsServer::Start(const TListenAddress& address,
                                                      const TMetricsInfo& info,
                                                      std::string* error) {
  const std::string wanted = address.WithPort(address.Port);
  const auto fail = [&](const std::string& reason) {
    if (error) *error = "cannot listen on " + wanted + ": " + reason;
    return nullptr;
  };
  if (address.Ipv6 && mg_check_feature(kCivetwebIpv6Feature) == 0) {
    return fail("the installed HTTP server library (civetweb) was built without IPv6");
  }

  std::unique_ptr<TMetricsServer> server(new TMetricsServer);  // private constructor
  server->collectable_ = std::make_shared<TCollectable>(server->polls_, info);
  try {
    CivetCallbacks callbacks;  // copied by the server
    callbacks.begin_request = AnswerInPlainText;
    server->exposer_ = std::make_unique<prometheus::Exposer>(
        std::vector<std::string>{"listening_ports", wanted, "num_threads", "2"}, &callbacks);
  } catch (const std::exception&) {
    return fail(BindProblem(address));
  }
  // "$" anchors the path: the HTTP server would otherwise serve every path below it too.
  server->exposer_->RegisterCollectable(server->collectable_, "/metrics$");
  const std::vector<int> ports = server->exposer_->GetListeningPorts();
  server->listening_ = address;
  if (!ports.empty()) server->listening_.Port = static_cast<std::uint16_t>(ports.front());
  server->bound_ = address.WithPort(server->listening_.Port);
  return server;
}

TMetricsServer::~TMetricsServer() {
  if (!exposer_) return;
  // The HTTP server stops once its listening thread is back from polling the listening socket,
  // which, with nobody connecting, takes up to 2 s (civetweb's fixed poll quantum, which no
  // option shortens). Connections knocked at our own door while it stops bring it back at once;
  // one that comes before the stop is taken and closed like any client that says nothing.
  TListenAddress door = listening_;
  if (door.Host == "0.0.0.0") door.Host = "127.0.0.1";
  if (door.Host == "::") door.Host = "::1";
  const TSocketAddress socket = SocketAddress(door);
  const std::jthread knocker([&socket](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      Knock(socket);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  exposer_.reset();
}

}  // namespace vx

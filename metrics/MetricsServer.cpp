#include "metrics/MetricsServer.h"

#include <CivetServer.h>
#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace vx {
namespace {

constexpr unsigned kCivetwebIpv6Feature = 8;

// The server's own options, chosen so that no client can hold up a scrape or the stop. The
// server serves each connection on one of a fixed set of threads until the connection ends, so:
// - Threads enough for a scraper beside several clients that connect and say nothing (a port
//   scanner, a health check that only connects, a stuck scraper) or send slowly: with 2 (the
//   library's default) 2 such clients held every scrape for the whole request time-out.
// - A request must be whole within 1 s of its connection being taken. A scraper sends its few
//   hundred bytes in one go right after connecting; a client that has not by then is answered
//   400 or closed (never reset: no linger option is set, so the socket closes as usual). The
//   library's default of 30 s kept a thread per silent client that long. The server's threads
//   look for a stop between their polls of a client, so this also bounds how long a stop
//   waits for a silent client.
// - No keep-alive: a kept connection would hold a thread between scrapes for nothing.
const std::vector<std::string> kServerOptions = {
    "num_threads", "8", "request_timeout_ms", "1000", "enable_keep_alive", "no"};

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

// HTTP's date of the instant ("Tue, 15 Dec 2026 19:56:36 GMT"), made here: the server's own
// uses gmtime(), whose one static result two threads answering at the same time write under
// each other (ThreadSanitizer shows it), and strftime(), whose day and month names follow the
// user's locale ("Di, 15 Dez 2026" under German settings), which no HTTP client reads.
std::string HttpDate(std::time_t now) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // Integers only: snprintf writes them the same in every locale.
  std::array<char, 40> text{};
  std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays.at(static_cast<size_t>(utc.tm_wday)), utc.tm_mday,
                kMonths.at(static_cast<size_t>(utc.tm_mon)), utc.tm_year + 1900, utc.tm_hour,
                utc.tm_min, utc.tm_sec);
  return text.data();
}

// Opens a connection to the server and drops it at once, without waiting for it to be taken.
void Knock(const TSocketAddress& socket) {
  const int fd = ::socket(socket.Storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // Not connected yet is the usual answer of a non-blocking connect; the knock is what counts.
  (void)::connect(fd, reinterpret_cast<const sockaddr*>(&socket.Storage), socket.Length);
  ::close(fd);
}

}  // namespace

// GET and HEAD of /metrics, on the server's threads. Ours rather than the client library's
// exposer, which answers GET only: a HEAD must carry the very headers of a GET, its length
// included, and only a handler that makes the text can know it. Every answer is plain text,
// also to a scraper that accepts gzip (Prometheus always does): for a text of 1.5 to 2 kB the
// compressor's set-up (some 400 kB of state for each response) cost more CPU than the rest of
// the scrape, and identity is an encoding every client accepts unless it says otherwise.
class TMetricsServer::THandler final : public CivetHandler {
 public:
  explicit THandler(const TExposition& exposition) : exposition_(exposition) {}

  bool handleGet(CivetServer* /*server*/, mg_connection* connection, int* status) override {
    return Answer(connection, status, true);
  }
  bool handleHead(CivetServer* /*server*/, mg_connection* connection, int* status) override {
    return Answer(connection, status, false);
  }

 private:
  bool Answer(mg_connection* connection, int* status, bool withBody) const {
    const std::string text = exposition_.Text();
    mg_response_header_start(connection, 200);
    mg_response_header_add(connection, "Content-Type", TExposition::kContentType, -1);
    mg_response_header_add(connection, "Content-Length", std::to_string(text.size()).c_str(), -1);
    mg_response_header_add(connection, "Date", HttpDate(std::time(nullptr)).c_str(), -1);
    mg_response_header_send(connection);  // adds "Connection: close"
    if (withBody) mg_write(connection, text.data(), text.size());
    *status = 200;
    return true;
  }

  const TExposition& exposition_;
};

TMetricsServer::TMetricsServer(const TMetricsInfo& info) : exposition_(polls_, info) {}

TResult<std::unique_ptr<TMetricsServer>> TMetricsServer::Start(const TListenAddress& address,
                                                               const TMetricsInfo& info) {
  const std::string wanted = address.WithPort(address.Port);
  const auto fail = [&](const std::string& reason) {
    return TError{QString::fromStdString("cannot listen on " + wanted + ": " + reason)};
  };
  if (address.Ipv6 && mg_check_feature(kCivetwebIpv6Feature) == 0) {
    return fail("the installed HTTP server library (civetweb) was built without IPv6");
  }

  std::unique_ptr<TMetricsServer> server(new TMetricsServer(info));  // private constructor
  server->handler_ = std::make_unique<THandler>(server->exposition_);
  std::vector<std::string> options = {"listening_ports", wanted};
  options.insert(options.end(), kServerOptions.begin(), kServerOptions.end());
  try {
    server->server_ = std::make_unique<CivetServer>(options);
  } catch (const std::exception&) {
    return fail(BindProblem(address));
  }
  // "$" anchors the path: the HTTP server would otherwise serve every path below it too.
  server->server_->addHandler("/metrics$", *server->handler_);
  const std::vector<int> ports = server->server_->getListeningPorts();
  server->listening_ = address;
  if (!ports.empty()) server->listening_.Port = static_cast<std::uint16_t>(ports.front());
  server->bound_ = address.WithPort(server->listening_.Port);
  return server;
}

TMetricsServer::~TMetricsServer() {
  if (!server_) return;
  // The HTTP server stops once its listening thread is back from polling the listening socket,
  // which, with nobody connecting, takes up to 2 s (civetweb's fixed poll quantum, which no
  // option shortens). Connections knocked at our own door while it stops bring it back at once;
  // one that comes before the stop is taken and closed like any client that says nothing. The
  // threads that serve clients look for the stop at least once per request time-out.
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
  server_.reset();
}

}  // namespace vx

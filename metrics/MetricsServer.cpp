#include "metrics/MetricsServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace vx {
namespace {

// The server's limits, chosen so that no client can hold up a scrape or the stop. The server
// waits for every connection on one thread with epoll, so a client that connects and says
// nothing (a port scanner, a health check that only connects, a stuck scraper) or sends slowly
// costs a socket and a little memory, never a thread:
// - A connection that is quiet for 1 s is closed (the time-out counts whole seconds). A scraper
//   sends its few hundred bytes in one go right after connecting.
// - Up to 512 connections at once: several hundred silent clients leave room for the scraper,
//   and with the usual limit of 1024 open files the program keeps files enough of its own.
// - No limit per address: every local client, the scraper too, comes from 127.0.0.1.
constexpr unsigned kQuietSeconds = 1;
constexpr unsigned kConnectionLimit = 512;

constexpr std::string_view kPath = "/metrics";
constexpr const char* kAllowed = "GET, HEAD";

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

struct TFreeResponse {
  void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};
using TResponse = std::unique_ptr<MHD_Response, TFreeResponse>;

// Queues STATUS with BODY. Every answer closes its connection: a kept one would only wait for
// the quiet time-out, scrapes come seconds apart. For HEAD the server sends the headers alone,
// Content-Length included, as a GET would have them; it adds Date itself, in English and UTC.
MHD_Result Answer(MHD_Connection* connection, unsigned status, std::string_view body,
                  const char* contentType, const char* allow = nullptr) {
  const TResponse response(MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY));
  if (!response) return MHD_NO;  // out of memory: the connection is closed
  MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
  MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONNECTION, "close");
  if (allow != nullptr) MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ALLOW, allow);
  return MHD_queue_response(connection, status, response.get());
}

// The one resource, on the server's thread: GET and HEAD of /metrics, 405 for any other method
// there (and for OPTIONS *, the server as a whole), 404 elsewhere. Ours rather than the client
// library's exposer, which answers GET only: a HEAD must carry the very headers of a GET.
// Every answer is plain text, also to a scraper that accepts gzip (Prometheus always does): for
// a text of 1.5 to 2 kB the compressor's set-up cost more CPU than the rest of the scrape, and
// identity is an encoding every client accepts unless it says otherwise.
MHD_Result Handle(void* exposition, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*uploadData*/, size_t* /*uploadDataSize*/,
                  void** /*requestState*/) {
  constexpr const char* kText = "text/plain; charset=utf-8";
  const std::string_view path(url);
  if (path != kPath && path != "*") {
    return Answer(connection, MHD_HTTP_NOT_FOUND, "Not Found\n", kText);
  }
  const std::string_view verb(method);
  if (path == "*" || (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD)) {
    return Answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Method Not Allowed\n", kText, kAllowed);
  }
  const std::string text = static_cast<const TExposition*>(exposition)->Text();
  return Answer(connection, MHD_HTTP_OK, text, TExposition::kContentType);
}

}  // namespace

void TMetricsServer::TStopDaemon::operator()(MHD_Daemon* daemon) const {
  // Wakes the server's thread at once (an eventfd), closes every connection and joins it.
  MHD_stop_daemon(daemon);
}

TMetricsServer::TMetricsServer(const TMetricsInfo& info) : exposition_(polls_, info) {}

TResult<std::unique_ptr<TMetricsServer>> TMetricsServer::Start(const TListenAddress& address,
                                                               const TMetricsInfo& info) {
  const std::string wanted = address.WithPort(address.Port);
  std::unique_ptr<TMetricsServer> server(new TMetricsServer(info));  // private constructor
  TSocketAddress socket = SocketAddress(address);
  // An IPv6 address is served on IPv6 only, as named: "[::]" is every IPv6 address of this
  // machine, "0.0.0.0" every IPv4 one, whatever the system's default for IPv6 sockets.
  unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC;
  if (address.Ipv6) flags |= MHD_USE_IPv6;
  server->daemon_.reset(
      MHD_start_daemon(flags, address.Port, nullptr, nullptr, &Handle, &server->exposition_,
                       MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&socket.Storage),
                       MHD_OPTION_CONNECTION_TIMEOUT, kQuietSeconds, MHD_OPTION_CONNECTION_LIMIT,
                       kConnectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT, 0U, MHD_OPTION_END));
  if (!server->daemon_) {
    return TError{
        QString::fromStdString("cannot listen on " + wanted + ": " + BindProblem(address))};
  }
  const MHD_DaemonInfo* bound =
      MHD_get_daemon_info(server->daemon_.get(), MHD_DAEMON_INFO_BIND_PORT);
  server->bound_ = address.WithPort(bound != nullptr ? bound->port : address.Port);
  return server;
}

TMetricsServer::~TMetricsServer() = default;

}  // namespace vx

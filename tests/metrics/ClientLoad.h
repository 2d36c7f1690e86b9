#pragma once
// Clients that hold a server's connections, as a port scanner, a health check that only
// connects or a stuck scraper would, all driven from one thread of their own: idle ones connect
// and say nothing, slow ones send a request one byte at a time. Each is connected again as soon
// as the server ends its connection, until the load ends (destroyed, or its time is up), and
// never more often than a fixed number of times in all. Traffic stays on 127.0.0.1.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

namespace vx::test {

class TClientLoad {
 public:
  struct TShape {
    int Idle = 0;
    int Slow = 0;
    std::chrono::milliseconds ByteEvery{200};  // a slow client's pace
    std::chrono::seconds Limit{60};            // the load ends by itself after this
    int MostConnections = 20'000;              // reconnections stop there
  };

  TClientLoad(std::uint16_t port, const TShape& shape)
      : port_(port), shape_(shape), driver_([this](const std::stop_token& stop) { Drive(stop); }) {}
  ~TClientLoad() = default;  // the driver stops and closes every connection
  TClientLoad(const TClientLoad&) = delete;
  TClientLoad& operator=(const TClientLoad&) = delete;

  // Connections opened so far, and how many of them the server has ended (closed or reset).
  int Connections() const { return connections_.load(); }
  int EndedByTheServer() const { return ended_.load(); }

  // Waits until the counts reach the given ones; false when the deadline came first.
  bool WaitFor(int connections, int ended, std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (Connections() < connections || EndedByTheServer() < ended) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  struct TConnection {
    int Fd = -1;
    bool Slow = false;
    std::size_t Sent = 0;
    std::chrono::steady_clock::time_point Due;
  };

  static constexpr std::string_view kRequest =
      "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: slow client\r\n\r\n";

  // A non-blocking connect: a full accept queue holds up no other client.
  void Connect(TConnection& connection) {
    connection.Fd = -1;
    connection.Sent = 0;
    connection.Due = std::chrono::steady_clock::now() + shape_.ByteEvery;
    if (connections_.load() >= shape_.MostConnections) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    connection.Fd = fd;
    ++connections_;
  }

  void Drive(const std::stop_token& stop) {
    const auto end = std::chrono::steady_clock::now() + shape_.Limit;
    std::vector<TConnection> all(static_cast<std::size_t>(shape_.Idle + shape_.Slow));
    for (std::size_t i = 0; i < all.size(); ++i) {
      all[i].Slow = i >= static_cast<std::size_t>(shape_.Idle);
      Connect(all[i]);
    }
    std::vector<pollfd> polled(all.size());
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < end) {
      for (std::size_t i = 0; i < all.size(); ++i) polled[i] = {all[i].Fd, POLLIN, 0};
      ::poll(polled.data(), polled.size(), 20);
      const auto now = std::chrono::steady_clock::now();
      for (std::size_t i = 0; i < all.size(); ++i) {
        TConnection& connection = all[i];
        if (connection.Fd < 0) continue;
        if ((polled[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
          char buffer[4096];
          const ssize_t n = ::recv(connection.Fd, buffer, sizeof buffer, MSG_DONTWAIT);
          if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
          ::close(connection.Fd);
          ++ended_;
          Connect(connection);
          continue;
        }
        if (connection.Slow && now >= connection.Due && connection.Sent < kRequest.size()) {
          // Not connected yet fails like a full buffer: the byte goes at the next turn.
          if (::send(connection.Fd, kRequest.data() + connection.Sent, 1,
                     MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
            ++connection.Sent;
          }
          connection.Due = now + shape_.ByteEvery;
        }
      }
    }
    for (const TConnection& connection : all) {
      if (connection.Fd >= 0) ::close(connection.Fd);
    }
  }

  std::uint16_t port_;
  TShape shape_;
  std::atomic<int> connections_{0};
  std::atomic<int> ended_{0};
  std::jthread driver_;  // last: it stops and joins before the rest goes
};

}  // namespace vx::test

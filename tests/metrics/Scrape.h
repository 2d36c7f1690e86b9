#pragma once
// A scrape as a monitoring system makes one: a GET over a real TCP connection, and the value of
// one sample in the text it returns.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

namespace vx::test {

struct THttpResponse {
  int Status = 0;
  std::string Headers;  // the header lines after the status line, each ending in CR LF
  std::string Body;
};

// METHOD path from host:port (127.0.0.1 unless another IPv4 or IPv6 address literal is given),
// with extra header lines (each ending in CR LF); nullopt when no whole answer came before the
// deadline.
inline std::optional<THttpResponse> HttpRequest(
    std::uint16_t port, const std::string& method, const std::string& path,
    const std::string& extraHeaders = {},
    std::chrono::milliseconds deadline = std::chrono::seconds(10),
    const std::string& host = "127.0.0.1") {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
      ::inet_pton(AF_INET, host.c_str(), &in4->sin_addr) == 1) {
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    length = sizeof *in4;
  } else if (auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
             ::inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    length = sizeof *in6;
  } else {
    return std::nullopt;
  }
  // The deadline counts from here, the connect included: a server that does not take its
  // connections leaves a connect waiting in the accept queue.
  const auto end = std::chrono::steady_clock::now() + deadline;
  const auto left = [&end] {
    return static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                 std::chrono::steady_clock::now())
               .count()));
  };
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } closer{fd};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (errno != EINPROGRESS) return std::nullopt;
    pollfd pfd{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (::poll(&pfd, 1, left()) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      return std::nullopt;
    }
  }
  const std::string request = method + " " + path +
                              " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                              extraHeaders + "\r\n";
  // A request of a few hundred bytes fits the socket's empty send buffer whole.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return std::nullopt;
  }
  std::string received;
  for (;;) {
    const int wait = left();
    if (wait == 0) return std::nullopt;
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, wait) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // the server closed: the answer is whole
    received.append(buffer, static_cast<size_t>(n));
  }
  const auto headerEnd = received.find("\r\n\r\n");
  const auto space = received.find(' ');
  if (headerEnd == std::string::npos || space == std::string::npos) return std::nullopt;
  THttpResponse response;
  std::from_chars(received.data() + space + 1, received.data() + received.size(), response.Status);
  const auto statusEnd = received.find("\r\n");
  response.Headers = received.substr(statusEnd + 2, headerEnd + 2 - (statusEnd + 2));
  response.Body = received.substr(headerEnd + 4);
  return response;
}

inline std::optional<THttpResponse> HttpGet(
    std::uint16_t port, const std::string& path, const std::string& extraHeaders = {},
    std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  return HttpRequest(port, "GET", path, extraHeaders, deadline);
}

// The value of the sample named exactly `sample` (with its labels, if any, as written), or
// nullopt when the text holds no such sample.
inline std::optional<double> SampleValue(const std::string& text, const std::string& sample) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > sample.size() && line.compare(0, sample.size(), sample) == 0 &&
        line[sample.size()] == ' ') {
      // from_chars reads the text format's numbers the same in every locale.
      double value = 0;
      const char* first = line.data() + sample.size() + 1;
      const auto [end, error] = std::from_chars(first, line.data() + line.size(), value);
      if (error != std::errc()) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

// Whether any line of the text mentions the metric (a sample, or its HELP and TYPE lines).
inline bool Mentions(const std::string& text, const std::string& name) {
  return text.find(name + " ") != std::string::npos || text.find(name + "{") != std::string::npos;
}

}  // namespace vx::test

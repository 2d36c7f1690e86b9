#pragma once
// A scrape as a monitoring system makes one: a GET over a real TCP connection, and the value of
// one sample in the text it returns.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

// METHOD path from 127.0.0.1:port, with extra header lines (each ending in CR LF); nullopt when
// no whole answer came before the deadline.
inline std::optional<THttpResponse> HttpRequest(
    std::uint16_t port, const std::string& method, const std::string& path,
    const std::string& extraHeaders = {},
    std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  struct TClose {
    int fd;
    ~TClose() { ::close(fd); }
  } closer{fd};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::nullopt;
  }
  const std::string request = method + " " + path +
                              " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                              extraHeaders + "\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return std::nullopt;
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::string received;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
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

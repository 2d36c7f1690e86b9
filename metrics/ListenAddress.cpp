/*
 * Turns the user's text into a TListenAddress, or into an error that quotes the part it refused.
 * ParseListenAddress checks the host before the port, so a text with both wrong reports the host.
 * WithPort does the reverse and puts the brackets back around an IPv6 host.
 */
#include "metrics/ListenAddress.h"

#include <arpa/inet.h>

#include <QString>
#include <charconv>

namespace vx {
namespace {

// "\"TEXT\" WHY", built by appending: GCC 12 misreports `"literal" + std::string` at -O3
// (-Wrestrict inside libstdc++).
TError Quoted(std::string_view text, std::string_view why) {
  std::string message(1, '"');
  message.append(text).append("\" ").append(why);
  return TError{QString::fromStdString(message)};
}

bool IsAddress(int family, const std::string& host) {
  // Sized for the larger of the two families, so inet_pton can write either one; the bytes
  // themselves are dropped.
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(family, host.c_str(), buffer) == 1;
}

}  // namespace

std::string TListenAddress::WithPort(std::uint16_t port) const {
  const std::string host = Ipv6 ? "[" + Host + "]" : Host;
  return host + ":" + std::to_string(port);
}

TResult<TListenAddress> ParseListenAddress(std::string_view text) {
  TListenAddress address;
  std::string_view port = text;
  // The last colon splits, so "[::1]:9100" gives "[::1]" and "9100", while a bare "9100" keeps the
  // default host. An unbracketed "::1" splits into ":" and "1" and is refused.
  if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    std::string_view host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      address.Host = host.substr(1, host.size() - 2);
      address.Ipv6 = true;
      if (!IsAddress(AF_INET6, address.Host)) {
        return Quoted(host, "is not an IPv6 address");
      }
    } else if (host.size() == 9 &&
               QString::fromLatin1(host.data(), 9)
                       .compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
      address.Host = "127.0.0.1";  // what a user means, without asking a resolver
    } else {
      address.Host = host;
      if (!IsAddress(AF_INET, address.Host)) {
        return Quoted(host,
                      "is not an IP address (for example 127.0.0.1:9100, localhost:9100, or "
                      "0.0.0.0:9100 for every address of this machine)");
      }
    }
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Parsing must use up the whole text: "80x" stops at the x and is refused, as is "70000" by its
  // value.
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535) {
    return Quoted(port, "is not a port number (0 to 65535)");
  }
  address.Port = static_cast<std::uint16_t>(value);
  return address;
}

}  // namespace vx

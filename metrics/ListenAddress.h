#pragma once
// Where the metrics are served: "[HOST:]PORT" as the user writes it, HOST an IP address
// (an IPv6 one in brackets), loopback unless the user names another.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace vx {

struct TListenAddress {
  std::string Host = "127.0.0.1";  // an address literal, without brackets
  std::uint16_t Port = 0;          // 0: the system picks a free port
  bool Ipv6 = false;

  // "127.0.0.1:9100" or "[::1]:9100", with the given port.
  std::string WithPort(std::uint16_t port) const;
};

// The address, or a message that says what is wrong with the text.
TResult<TListenAddress> ParseListenAddress(std::string_view text);

}  // namespace vx

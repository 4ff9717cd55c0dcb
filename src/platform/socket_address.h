#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct Ipv4SocketAddress {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;

  bool operator==(const Ipv4SocketAddress&) const = default;
};

// "a.b.c.d:port": four decimal octets without leading zeros, then a decimal
// port of at most five digits; nothing before or after.
std::optional<Ipv4SocketAddress> parse_ipv4_socket_address(std::string_view text);

}  // namespace platform

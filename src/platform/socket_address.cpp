/*
 * Parses an IPv4 address with a port strictly. It splits at the last colon, reads the port, then
 * takes the octets from left to right, and any part that does not fit yields nullopt.
 */
#include "platform/socket_address.h"

#include <charconv>

namespace platform {
namespace {

// A decimal number of 1 to max_digits digits that takes all of text.
std::optional<unsigned> read_decimal(std::string_view text, std::size_t max_digits, unsigned max_value) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  unsigned value = 0;
  // from_chars stops at the first character that is no digit, so "12a" converts to 12 and only the
  // check of end refuses it.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max_value) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Ipv4SocketAddress> parse_ipv4_socket_address(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = read_decimal(text.substr(colon + 1), 5, 65535);
  if (!port) return std::nullopt;

  Ipv4SocketAddress result;
  result.port = static_cast<std::uint16_t>(*port);
  std::string_view rest = text.substr(0, colon);
  for (std::size_t i = 0; i < result.address.size(); ++i) {
    // The last octet takes all that is left: "1.2.3.4.5" gives "4.5" there, which read_decimal
    // refuses.
    const std::size_t dot = i + 1 < result.address.size() ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view octet = rest.substr(0, dot);
    // A leading zero would read as octal to some parsers: refuse it.
    if (octet.size() > 1 && octet.front() == '0') return std::nullopt;
    const auto value = read_decimal(octet, 3, 255);
    if (!value) return std::nullopt;
    result.address[i] = static_cast<std::uint8_t>(*value);
    // Skips the dot as well, except after the last octet, where none follows.
    rest.remove_prefix(dot == rest.size() ? dot : dot + 1);
  }
  if (!rest.empty()) return std::nullopt;
  return result;
}

}  // namespace platform

#include "host_origin.h"

#include <optional>
#include <string>

#include "host_protocol.h"

namespace {

// An optional plus sign and one or more ASCII digits that fit 16 bits.
std::optional<std::uint16_t> read_port_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

bool valid_host_origin(std::string_view origin, std::uint32_t version, std::string_view instance,
                       std::string_view expected_instance) {
  if (version != 1) return false;
  if (expected_instance.empty() || instance != expected_instance) return false;
  if (!origin.starts_with(kHostOriginPrefix)) return false;
  const std::string_view port_text = origin.substr(kHostOriginPrefix.size());
  const auto port = read_port_number(port_text);
  // Only the plain spelling is accepted: no sign, no leading zero, nothing after.
  return port && *port != 0 && std::to_string(*port) == port_text;
}

std::string_view readiness_failure_text(std::string_view stderr_text) {
  return holds_state_unavailable_line(stderr_text) ? kStateUnavailableText : kHostReadinessUnavailableText;
}

/*
 * Judges by plain string tests where the page may go, and builds the address that the window opens
 * first.
 */
#include "navigation.h"

#include <algorithm>

#include "host_origin.h"

namespace {

// The filter's own check asks only the origin rule: version and instance are
// fixed values that always pass.
constexpr std::string_view kFilterInstance = "navigation";

bool is_scheme(std::string_view text) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto scheme_char = [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  };
  // The emptiness test must stay first, because front() on an empty view is undefined.
  return !text.empty() && alpha(text.front()) && std::ranges::all_of(text, scheme_char);
}

// Controls, the space and DEL cannot stand in a URL unescaped.
bool has_forbidden_byte(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as controls without
    // this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

}  // namespace

bool navigation_allowed(std::string_view url, std::string_view origin) {
  if (!valid_host_origin(origin, 1, kFilterInstance, kFilterInstance)) return false;
  // The slash ends the port: without it, an origin with port 8080 would also admit port 80801.
  std::string prefix(origin);
  prefix += '/';
  return url.starts_with(prefix);
}

bool deny_new_window(std::string_view /*url*/) { return false; }

std::optional<std::string> start_url_for(std::string_view origin) {
  const auto separator = origin.find("://");
  if (separator == std::string_view::npos || !is_scheme(origin.substr(0, separator))) return std::nullopt;
  if (has_forbidden_byte(origin)) return std::nullopt;
  const std::size_t authority = separator + 3;
  const std::size_t authority_end = std::min(origin.find_first_of("/?#", authority), origin.size());
  if (authority_end == authority) return std::nullopt;
  std::string url(origin);
  if (authority_end == url.size() || url[authority_end] != '/') url.insert(authority_end, 1, '/');
  return url;
}

/*
 * Scans a switch string from left to right and keeps the last proxy value.
 */
#include "desktop/browser_arguments.h"

#include <algorithm>

namespace desktop {

std::optional<std::string> proxy_server_argument(std::string_view arguments) {
  constexpr std::string_view kSwitch = "--proxy-server=";
  constexpr std::string_view kBlanks = " \t\n";
  std::optional<std::string> proxy;
  while (!arguments.empty()) {
    const auto start = arguments.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) break;
    arguments.remove_prefix(start);
    // For the last token find_first_of gives npos, the largest size_t, which min turns into the
    // remaining length.
    const auto end = std::min(arguments.find_first_of(kBlanks), arguments.size());
    const std::string_view token = arguments.substr(0, end);
    arguments.remove_prefix(end);
    if (token.starts_with(kSwitch)) {
      const std::string_view url = token.substr(kSwitch.size());
      // An empty later value clears an earlier one: "--proxy-server=a --proxy-server=" yields
      // nothing.
      proxy = url.empty() ? std::nullopt : std::optional<std::string>(url);
    }
  }
  return proxy;
}

}  // namespace desktop

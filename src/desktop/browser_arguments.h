#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The proxy named by a "--proxy-server=<url>" switch in a browser argument
// string (switches separated by blanks; a later switch wins, as in Chromium),
// or nothing. The string's other switches have no meaning here.
std::optional<std::string> proxy_server_argument(std::string_view arguments);

}  // namespace desktop

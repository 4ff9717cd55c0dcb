#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the page may load: only addresses below the host's own origin, and
// never a second window.

// Whether a navigation of the page to url may proceed: origin must be a valid
// host origin, and url must begin with origin + "/" byte for byte.
bool navigation_allowed(std::string_view url, std::string_view origin);

// Every request of the page to open a window is refused.
bool deny_new_window(std::string_view url);

// The address the window opens for an origin: the origin read as an absolute
// URL ("scheme://authority", optionally a path), with the empty path written
// as "/". Nothing when it is not such a URL.
std::optional<std::string> start_url_for(std::string_view origin);

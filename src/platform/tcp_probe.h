#pragma once

#include <chrono>
#include <expected>
#include <system_error>

#include "platform/socket_address.h"

namespace platform {

// Whether the address accepts a TCP connection within the time-out. The
// connection is closed at once: nothing is sent or read. A time-out is
// errc::timed_out; a refusal or an unreachable address is the system's error.
std::expected<void, std::error_code> probe_tcp_connection(const Ipv4SocketAddress& address,
                                                          std::chrono::milliseconds timeout);

}  // namespace platform

/*
 * Tests a TCP address by connecting a non-blocking socket, so that the wait is bounded by a
 * deadline and not by the system's own connect time-out. A connect that finishes at once is a
 * success; a pending one is polled until it is decided.
 */
#include "platform/tcp_probe.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/unique_fd.h"

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

sockaddr_in to_sockaddr(const Ipv4SocketAddress& address) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(address.port);
  // The port is swapped to network order, but the address is copied as it stands: its bytes are
  // already in written order, first octet first.
  std::memcpy(&result.sin_addr.s_addr, address.address.data(), address.address.size());
  return result;
}

// Waits for the pending connect to finish before the deadline.
std::expected<void, std::error_code> await_connected(int socket, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  for (;;) {
    // Computed anew on each round, so interrupted polls do not extend the deadline.
    const auto left = ceil<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds::zero()) return std::unexpected(std::make_error_code(std::errc::timed_out));
    pollfd event{socket, POLLOUT, 0};
    const int ready = ::poll(&event, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(last_error());
    if (ready > 0) break;
  }
  // Writable means only that the connect is over; SO_ERROR tells whether it succeeded or was, say,
  // refused.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return std::unexpected(last_error());
  if (error != 0) return std::unexpected(std::error_code(error, std::system_category()));
  return {};
}

}  // namespace

std::expected<void, std::error_code> probe_tcp_connection(const Ipv4SocketAddress& address,
                                                          std::chrono::milliseconds timeout) {
  // A negative time-out counts as zero: a connect still pending then fails with timed_out without
  // polling.
  const auto deadline = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds::zero());
  const UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return std::unexpected(last_error());
  const sockaddr_in target = to_sockaddr(address);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) return {};
  // An interrupted non-blocking connect goes on in the background, as a pending one does.
  if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(last_error());
  return await_connected(socket.get(), deadline);
}

}  // namespace platform

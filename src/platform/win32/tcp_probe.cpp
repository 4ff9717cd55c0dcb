/*
 * Checks whether a TCP connection to an IPv4 address can be made in a given time, then closes it
 * without sending data. The probe fixes its deadline, makes sure Winsock is started, and connects
 * a non-blocking socket. A connect that is still pending goes to await_connected, which waits with
 * select and then reads the outcome from the socket.
 */
#include "platform/tcp_probe.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

std::error_code socket_error() { return {::WSAGetLastError(), std::system_category()}; }

// Winsock stays started for the life of the process.
std::expected<void, std::error_code> start_winsock() {
  static std::once_flag once;
  static int result = 0;
  // Concurrent first callers wait here until the one start has finished, so result is set before
  // it is read. A failed start is remembered and not tried again.
  std::call_once(once, [] {
    WSADATA data;
    result = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0) return std::unexpected(std::error_code(result, std::system_category()));
  return {};
}

// Owns one socket and closes it on destruction; a copy would close the same socket twice.
class UniqueSocket {
 public:
  explicit UniqueSocket(SOCKET socket) : socket_(socket) {}
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;
  ~UniqueSocket() {
    if (valid()) ::closesocket(socket_);
  }
  bool valid() const { return socket_ != INVALID_SOCKET; }
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

sockaddr_in to_sockaddr(const Ipv4SocketAddress& address) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  // The port is turned into network byte order, while the address bytes are copied as they stand
  // and so must already be in that order: 127, 0, 0, 1 for the local host.
  result.sin_port = ::htons(address.port);
  std::memcpy(&result.sin_addr.s_addr, address.address.data(), address.address.size());
  return result;
}

// Waits for the pending connect to finish before the deadline; a refused
// connect shows in the exception set.
std::expected<void, std::error_code> await_connected(SOCKET socket, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  for (;;) {
    // Rounded up, so that a remainder of 300 nanoseconds waits one microsecond instead of counting
    // as expired.
    const auto left = ceil<microseconds>(deadline - steady_clock::now());
    if (left <= microseconds::zero()) return std::unexpected(std::make_error_code(std::errc::timed_out));
    // select overwrites the sets and leaves only the ready sockets, so both are filled anew on
    // each pass.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    // For example, 2,500,000 microseconds become 2 seconds and 500,000 microseconds.
    timeval wait{static_cast<long>(left.count() / 1'000'000), static_cast<long>(left.count() % 1'000'000)};
    const int ready = ::select(0, nullptr, &writable, &failed, &wait);
    if (ready == SOCKET_ERROR) return std::unexpected(socket_error());
    if (ready > 0) break;
  }
  // Either set can end the wait, so the socket's own error decides: zero means connected, anything
  // else is why the connect failed.
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return std::unexpected(socket_error());
  }
  if (error != 0) return std::unexpected(std::error_code(error, std::system_category()));
  return {};
}

}  // namespace

std::expected<void, std::error_code> probe_tcp_connection(const Ipv4SocketAddress& address,
                                                          std::chrono::milliseconds timeout) {
  // A negative timeout counts as zero; a connect that finishes at once can still succeed then, but
  // a pending one times out.
  const auto deadline = std::chrono::steady_clock::now() + std::max(timeout, std::chrono::milliseconds::zero());
  if (auto started = start_winsock(); !started) return started;
  // Not inherited by children started meanwhile, like every handle here.
  const UniqueSocket socket(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (!socket.valid()) return std::unexpected(socket_error());
  u_long non_blocking = 1;
  if (::ioctlsocket(socket.get(), FIONBIO, &non_blocking) != 0) return std::unexpected(socket_error());
  const sockaddr_in target = to_sockaddr(address);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) return {};
  // On a non-blocking socket this code means that the connect is under way, not that it failed.
  if (::WSAGetLastError() != WSAEWOULDBLOCK) return std::unexpected(socket_error());
  return await_connected(socket.get(), deadline);
}

}  // namespace platform

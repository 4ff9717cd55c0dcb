/*
 * Wraps pipe descriptors and turns failed system calls into error codes. Reads and writes go on
 * after EINTR, so a signal never surfaces as an error. A deadline write alternates between writing
 * what fits and polling for room, and looks at the clock only when no bytes were taken.
 */
#include "platform/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

void Pipe::close() {
  if (valid()) ::close(release());  // never retried: the descriptor is gone either way
}

std::expected<std::size_t, std::error_code> Pipe::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t n = ::read(handle_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

// The deadline holds only on a non-blocking descriptor: on a blocking one, write itself could wait
// past it.
std::expected<void, std::error_code> Pipe::write_all(std::string_view bytes,
                                                     std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  while (!bytes.empty()) {
    const ssize_t n = ::write(handle_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return std::unexpected(last_error());
    // Rounded up, so that 0.4 ms left polls for 1 ms and is not taken for a time-out.
    const auto left = ceil<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds::zero()) return std::unexpected(std::make_error_code(std::errc::timed_out));
    pollfd fd{handle_, POLLOUT, 0};
    // A poll that ends early or hits the 60,000 ms cap just leads to another write and a new look
    // at the clock.
    if (::poll(&fd, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), 60'000))) < 0 &&
        errno != EINTR) {
      return std::unexpected(last_error());
    }
  }
  return {};
}

std::expected<void, std::error_code> Pipe::set_non_blocking() {
  const int flags = ::fcntl(handle_, F_GETFL);
  if (flags < 0 || ::fcntl(handle_, F_SETFL, flags | O_NONBLOCK) < 0) return std::unexpected(last_error());
  return {};
}

std::expected<PipePair, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  return PipePair{Pipe(fds[0]), Pipe(fds[1])};
}

}  // namespace platform

/*
 * Collects inotify close events in written_ and answers each wait from that list, sleeping in poll
 * only while the name is not there. Events for other names are kept as well, so files can be
 * waited for in another order than they were written.
 */
#include "harness/directory_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

DirectoryWatch::DirectoryWatch(std::filesystem::path directory) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  if (fd_ < 0 || ::inotify_add_watch(fd_, directory.c_str(), IN_CLOSE_WRITE) < 0) {
    throw std::runtime_error(directory.string() + ": " + std::strerror(errno));
  }
}

DirectoryWatch::~DirectoryWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Clock::time_point> DirectoryWatch::wait_for_written(const std::string& name, Clock::time_point deadline) {
  for (;;) {
    // Comes before the deadline check, so a name already recorded is found even when time is up.
    // Of several closes the oldest entry wins.
    const auto found = std::ranges::find(written_, name, &std::pair<std::string, Clock::time_point>::first);
    if (found != written_.end()) return found->second;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd fd{fd_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left));
    const auto seen = Clock::now();
    if (ready < 0 && errno != EINTR) return std::nullopt;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) written_.emplace_back(event->name, seen);
        // The name is padded with nulls and len counts them: "a.txt" with a len of 16 makes a step
        // of 16 + 16 = 32 bytes.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
}

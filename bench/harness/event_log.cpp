/*
 * Turns the growth of a file into timed lines. wait_for reads what is new, searches all lines so
 * far and, without a match, sleeps until inotify reports a write or the writer's pidfd reports its
 * end. Lines stay in lines_ after a match, so a later call may ask for an earlier line and gets
 * its original time.
 */
#include "harness/event_log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

EventLog::EventLog(std::filesystem::path path) : path_(std::move(path)) {
  file_fd_ = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  inotify_fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (file_fd_ < 0 || inotify_fd_ < 0 || ::inotify_add_watch(inotify_fd_, path_.c_str(), IN_MODIFY) < 0) {
    throw std::runtime_error(path_.string() + ": " + std::strerror(errno));
  }
}

EventLog::~EventLog() {
  for (int fd : {inotify_fd_, file_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

// The descriptor keeps its offset, so each call reads only what was appended. Given "ab\ncd" it
// stores "ab" and holds "cd" in partial_ until its line feed arrives.
void EventLog::take_new_lines() {
  const auto seen = Clock::now();
  char buffer[4096];
  for (ssize_t n; (n = ::read(file_fd_, buffer, sizeof buffer)) > 0;) {
    partial_.append(buffer, static_cast<std::size_t>(n));
  }
  for (std::size_t feed; (feed = partial_.find('\n')) != std::string::npos;) {
    lines_.push_back({partial_.substr(0, feed), seen});
    partial_.erase(0, feed + 1);
  }
}

std::optional<EventLog::Line> EventLog::wait_for(const std::function<bool(const std::string&)>& match,
                                                 Clock::time_point deadline, const ProcessWatch* writer) {
  for (bool writer_ended = false;;) {
    take_new_lines();
    const auto found = std::ranges::find_if(lines_, [&](const Line& line) { return match(line.text); });
    if (found != lines_.end()) return *found;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || writer_ended) return std::nullopt;
    // Without a writer the second descriptor is -1, which poll skips.
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {writer ? writer->fd() : -1, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return std::nullopt;
    // One more look at the file: its last lines may have come with the end.
    writer_ended = fds[1].revents != 0;
    // Emptied before the file is read again: a write after this point raises a new event, so the
    // next poll cannot sleep through it.
    char events[4096];
    while (::read(inotify_fd_, events, sizeof events) > 0) {
    }
  }
}

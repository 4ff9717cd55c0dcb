// The floor of the supervisor's stop: the least a program holding a target can
// do between "stop" and "done". It writes "go" and starts the target as the
// supervisor's tree does, waits for "stop" without polling, kills its one
// direct child, reaps it and writes "done" exactly as the supervisor does (the
// same durable marker write). Usage: floor_supervisor MARKER_DIR TARGET [ARG...]
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "claude_supervisor.h"
#include "platform/marker_files.h"

extern char** environ;

namespace {

bool stop_seen(int inotify_fd) {
  alignas(inotify_event) char buffer[4096];
  const ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
  for (ssize_t at = 0; at < n;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    if (event->len > 0 && std::string_view(event->name) == kStopMarker) return true;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: floor_supervisor MARKER_DIR TARGET [ARG...]\n");
    return 2;
  }
  const std::filesystem::path markers = argv[1];
  const int inotify_fd = ::inotify_init1(IN_CLOEXEC);
  if (inotify_fd < 0 || ::inotify_add_watch(inotify_fd, argv[1], IN_CREATE | IN_MOVED_TO) < 0) return 1;
  if (!platform::write_marker(markers / kGoMarker, kAssignedContent)) return 1;
  pid_t target = -1;
  if (::posix_spawn(&target, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 1;

  while (!std::filesystem::exists(markers / kStopMarker) && !stop_seen(inotify_fd)) {
  }
  ::kill(target, SIGKILL);
  while (::waitpid(target, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!platform::write_marker(markers / kDoneMarker, kOwnedEmptyContent)) return 1;
  return kStoppedExitCode;
}

/*
 * Keeps a pidfd for each tracked process, so that later checks and the final kill mean that very
 * process even if its number is reused. The queries and the destructor go through ended(), which
 * asks the pidfd without blocking. A process has to be tracked while it still exists to be watched
 * at all.
 */
#include "support/process_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

int pidfd_open(int pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool ended(int pidfd) {
  if (pidfd < 0) return true;
  pollfd event{pidfd, POLLIN, 0};
  // A pidfd becomes readable when its process terminates, even before the process is reaped; the
  // time-out of 0 makes this a mere look.
  return ::poll(&event, 1, 0) == 1;
}

}  // namespace

ProcessWatch::~ProcessWatch() {
  for (const Watched& process : watched_) {
    if (process.pidfd < 0) continue;
    if (!ended(process.pidfd)) ::syscall(SYS_pidfd_send_signal, process.pidfd, SIGKILL, nullptr, 0);
    ::close(process.pidfd);
  }
}

void ProcessWatch::track(int pid) { watched_.push_back({pid, pidfd_open(pid)}); }

void ProcessWatch::track(const std::vector<int>& pids) {
  for (const int pid : pids) track(pid);
}

bool ProcessWatch::running(int pid) const {
  return std::ranges::any_of(watched_, [&](const Watched& w) { return w.pid == pid && !ended(w.pidfd); });
}

bool ProcessWatch::all_ended_within(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (std::ranges::all_of(watched_, [](const Watched& w) { return ended(w.pidfd); })) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool has_unreaped_children() {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child to be reaped by its owner. The call succeeds while children
    // exist, running or ended, and fails once there are none, which is the way to false.
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    if (std::chrono::steady_clock::now() >= deadline) return true;
    std::this_thread::sleep_for(10ms);
  }
}

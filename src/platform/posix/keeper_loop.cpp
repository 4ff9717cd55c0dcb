#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/posix/keeper_parts.h"

namespace platform::keeper {
namespace {

// A round waits at most this long for a child's end, and usually much less.
constexpr int kRoundMs = 10;
// Bounds by the clock, not by rounds: a tree dies one level per round, since
// each level's end re-parents the next, and a round lasts as long as one
// child's end takes to arrive. How long the release goes on killing, how long
// a terminate holds its reply for the tree to end, how long it then sweeps.
constexpr std::int64_t kCloseMs = 5000;
constexpr std::int64_t kTerminateReplyMs = 1000;
constexpr std::int64_t kTerminateSweepMs = 5000;
constexpr int kClosedExit = 0;
constexpr int kTreeLeftExit = 2;

// The monotonic clock in milliseconds (clock_gettime is async-signal-safe).
std::int64_t now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// Drains the signalfd; true when a signal asked to close the job.
bool drain_signals(const Keeper& keeper) {
  bool close = false;
  signalfd_siginfo info;
  while (::read(keeper.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (info.ssi_signo != SIGCHLD) close = true;
  }
  return close;
}

// True when a signal asked to close the job meanwhile.
bool wait_for_child_event(const Keeper& keeper, int timeout_ms) {
  pollfd event{keeper.signals, POLLIN, 0};
  ::poll(&event, 1, timeout_ms);
  return drain_signals(keeper);
}

// Kills every direct child, reaps it, and again as orphans are re-parented,
// until none is left; then exits. Bounded: an unkillable child ends the
// attempt at once, a tree that does not die gives up after kCloseMs.
[[noreturn]] void close_job(Keeper& keeper) {
  for (const std::int64_t deadline = now_ms() + kCloseMs; now_ms() < deadline;) {
    reap_ended(keeper);
    if (!has_children()) ::_exit(kClosedExit);
    const SweepResult sweep = kill_children(keeper);
    if (sweep.signalled == 0 && sweep.unkillable > 0) break;
    wait_for_child_event(keeper, kRoundMs);
  }
  ::_exit(kTreeLeftExit);
}

void reply(int error) {
  [[maybe_unused]] const ssize_t sent = ::send(kControlFd, &error, sizeof error, MSG_NOSIGNAL);
}

int kill_child(const Keeper& keeper) {
  if (keeper.child_reaped) return 0;
  return ::kill(keeper.child, SIGKILL) == 0 ? 0 : errno;
}

// Kills the tree and replies once it has ended, so that the owner's next
// count finds the job empty. A tree that outlasts kTerminateReplyMs is left
// to sweeps from the loop, which end orphans re-parented later.
void terminate(Keeper& keeper) {
  SweepResult sweep;
  for (const std::int64_t deadline = now_ms() + kTerminateReplyMs; now_ms() < deadline;) {
    reap_ended(keeper);
    if (!has_children()) break;
    // Again every round: an ending process's own children are re-parented
    // to the keeper before the SIGCHLD of its end arrives.
    sweep = kill_children(keeper);
    if (sweep.signalled == 0 && sweep.unkillable > 0) break;
    if (wait_for_child_event(keeper, kRoundMs)) close_job(keeper);
  }
  reap_ended(keeper);
  const bool tree_left = has_children();
  keeper.sweep_until_ms = tree_left ? now_ms() + kTerminateSweepMs : 0;
  reply(tree_left && sweep.unkillable > 0 ? EPERM : 0);
}

void continue_sweep(Keeper& keeper) {
  if (!has_children() || now_ms() >= keeper.sweep_until_ms) {
    keeper.sweep_until_ms = 0;
    return;
  }
  kill_children(keeper);
}

void serve_commands(Keeper& keeper) {
  char commands[16];
  const ssize_t n = ::recv(kControlFd, commands, sizeof commands, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) close_job(keeper);  // the owner let go of its end
  for (ssize_t i = 0; i < n; ++i) {
    switch (commands[i]) {
      case kKillChild: reply(kill_child(keeper)); break;
      case kTerminate: terminate(keeper); break;
      default: close_job(keeper);
    }
  }
}

}  // namespace

void serve(Keeper& keeper) {
  for (;;) {
    pollfd events[] = {{kControlFd, POLLIN, 0}, {kOwnerFd, POLLIN, 0}, {keeper.signals, POLLIN, 0}};
    const int timeout = keeper.sweep_until_ms > 0 ? kRoundMs : -1;
    if (::poll(events, 3, timeout) < 0 && errno != EINTR) close_job(keeper);
    if (events[2].revents != 0 && drain_signals(keeper)) close_job(keeper);
    reap_ended(keeper);
    if (keeper.sweep_until_ms > 0) continue_sweep(keeper);
    if (events[0].revents != 0) serve_commands(keeper);
    // The owner has died, even if a copy of its end of the control socket
    // survives in some other process.
    if (events[1].revents != 0) close_job(keeper);
  }
}

}  // namespace platform::keeper

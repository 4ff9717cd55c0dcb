#pragma once

#include <chrono>
#include <vector>

// Watches processes that a test made by their pidfds, so that the test can
// tell when they have ended and never leaves one behind: whatever is still
// running when the watch goes is killed.
class ProcessWatch {
 public:
  ProcessWatch() = default;
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;
  ~ProcessWatch();

  // A process that has already gone entirely counts as ended.
  void track(int pid);
  void track(const std::vector<int>& pids);

  bool running(int pid) const;
  // True when every tracked process has ended before the timeout.
  bool all_ended_within(std::chrono::milliseconds timeout) const;

 private:
  struct Watched {
    int pid;
    int pidfd;  // -1: already gone when tracked
  };
  std::vector<Watched> watched_;
};

// True when this process still has a child, running or not yet reaped, after
// a bounded wait: a thread that the test let go may still be releasing its
// share of a host (the handshake, then the job) when the test ends.
bool has_unreaped_children();

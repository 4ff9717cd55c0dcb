#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

using Clock = std::chrono::steady_clock;

// A descriptor that becomes readable when a process ends, whoever its parent
// is. Move-only.
class ProcessWatch {
 public:
  explicit ProcessWatch(pid_t pid);
  ProcessWatch(ProcessWatch&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;
  ~ProcessWatch();

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// When each watched process was seen to end (an empty slot: not by the
// deadline); all are watched at once, so the order of the ends is kept.
std::vector<std::optional<Clock::time_point>> wait_for_ends(std::span<const ProcessWatch* const> watches,
                                                            Clock::time_point deadline);

// A program the benchmark starts and times. It leads its own process group,
// which is killed when the object goes, so nothing it started outlives a
// failed measurement.
class Child {
 public:
  struct Options {
    std::vector<std::string> argv;         // argv[0] is an absolute path
    std::vector<std::string> environment;  // "NAME=value": the whole environment
    bool pipe_stdin = false;               // else /dev/null
    bool pipe_stdout = false;              // else /dev/null
    std::string stderr_path = "/dev/null";
  };

  explicit Child(Options options);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Taken just before the start; posix_spawn returns only after the exec.
  Clock::time_point started_at() const { return started_at_; }
  const ProcessWatch& watch() const { return *watch_; }

  // The first line of standard output and when it was read; nothing at the
  // deadline or at the end of the stream.
  std::optional<std::pair<std::string, Clock::time_point>> read_line(Clock::time_point deadline);

  // Reaps the process once it has ended: its exit code (128 + signal), or
  // nothing at the deadline.
  std::optional<int> wait(Clock::time_point deadline);

  void send_signal(int signal) const;

 private:
  pid_t pid_ = -1;
  std::optional<ProcessWatch> watch_;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string stdout_buffer_;
  Clock::time_point started_at_;
  std::optional<int> exit_code_;
};

#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pipe.h"

// A child process with its three standard streams on pipes, started directly
// by the test. Every wait is bounded; dropping it kills and reaps the child.
class HostProcess {
 public:
  // argv[0] is the absolute program path; `environment` entries ("NAME=value")
  // replace inherited ones of the same name, and `removed` names are dropped.
  static std::optional<HostProcess> start(const std::vector<std::string>& argv,
                                          const std::vector<std::string>& environment,
                                          const std::vector<std::string>& removed = {"NODE_OPTIONS", "NODE_PATH"});

  HostProcess(HostProcess&& other) noexcept;
  HostProcess& operator=(HostProcess&&) = delete;
  ~HostProcess();

  pid_t pid() const { return pid_; }

  // False when the bytes could not all be written (the child closed its end).
  bool write_stdin(std::string_view bytes);
  void close_stdin() { stdin_.close(); }
  void close_stdout() { stdout_.close(); }

  // One line with its line feed, what was left at the end of the stream, or
  // "" at the end; nullopt when nothing complete came in time.
  std::optional<std::string> read_stdout_line(std::chrono::milliseconds timeout);
  // Everything up to the end of standard error; nullopt when it stays open.
  std::optional<std::string> read_stderr_to_end(std::chrono::milliseconds timeout);

  // The wait status once the child has ended; nullopt while it runs on.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void kill_now();

 private:
  HostProcess(pid_t pid, platform::Pipe in, platform::Pipe out, platform::Pipe err)
      : pid_(pid), stdin_(std::move(in)), stdout_(std::move(out)), stderr_(std::move(err)) {}

  pid_t pid_ = -1;
  std::optional<int> status_;
  platform::Pipe stdin_;
  platform::Pipe stdout_;
  platform::Pipe stderr_;
  std::string stdout_buffered_;
};

// The exit code of a wait status, or nullopt when the child was signalled.
std::optional<int> exit_code_of(int wait_status);

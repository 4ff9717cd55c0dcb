#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A program started as a real child process for a test. Standard input is
// /dev/null; standard output and error are captured. The child leads its own
// process group, so whatever it starts (a session bus, WebKit's helpers) is
// killed with it when the object goes. Every wait is bounded.
class RunningProgram {
 public:
  struct Options {
    std::vector<std::string> argv;                        // argv[0] is the program's path
    std::optional<std::vector<std::string>> environment;  // "NAME=value"; nothing: this process's
    bool closed_standard_streams = false;                 // start with 0, 1 and 2 closed (nothing captured)
  };

  explicit RunningProgram(Options options);
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram();

  // False when the program could not be started; error() says why.
  bool started() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

  void send_signal(int signal) const;
  // The exit code (128 + the signal for a killed program), or nothing when it
  // is still running at the time-out. Output written before the exit is
  // captured by then.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

  // Waits until standard output (or error) holds text; false at the time-out.
  bool wait_for_stdout(std::string_view text, std::chrono::milliseconds timeout);
  bool wait_for_stderr(std::string_view text, std::chrono::milliseconds timeout);
  std::string stdout_text() const;
  std::string stderr_text() const;

 private:
  void read_output(int out_fd, int err_fd);
  bool wait_for_text(const std::string& stream, std::string_view text, std::chrono::milliseconds timeout);
  void wait_for_end_of_output(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  std::string error_;
  std::optional<int> exit_code_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string stdout_;
  std::string stderr_;
  bool output_ended_ = true;
  bool stop_reading_ = false;
  std::thread reader_;
};

// Runs a program to its end (killed at the time-out) and returns what it did.
struct ProgramResult {
  std::optional<int> exit_code;  // nothing: it timed out
  std::string out;
  std::string err;
};
ProgramResult run_program(RunningProgram::Options options, std::chrono::milliseconds timeout);

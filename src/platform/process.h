#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/pipe.h"

namespace platform {

class OwnedJob;

struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;  // nullopt: remove the variable
};

enum class StandardStreams { Inherit, Pipes };

struct ProcessCommand {
  std::filesystem::path program;               // absolute; never searched on PATH
  std::vector<std::string> arguments;          // after argv[0], which is the program
  std::vector<EnvironmentChange> environment;  // applied in order to the caller's environment at start
  StandardStreams streams = StandardStreams::Inherit;
  bool contained = false;  // start inside a job of its own, from the first instruction
};

// A started child process. Move-only and not thread-safe: one holder at a
// time. Dropping it neither stops nor waits for the process, except that a
// contained start whose job was never taken releases that job, which ends the
// whole tree.
class ChildProcess {
 public:
  struct State;  // the platform's part

  ChildProcess(std::unique_ptr<State> state, Pipe stdin_pipe, Pipe stdout_pipe, Pipe stderr_pipe);
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  // Exit code, or 128 + signal number for a process ended by a signal; the
  // first answer is kept and returned by every later query and wait.
  std::expected<std::optional<int>, std::error_code> try_wait();  // nullopt: still running
  std::expected<int, std::error_code> wait();

  // Forced stop of this process alone (its descendants stay in the job). A
  // process that has already ended is no error.
  std::expected<void, std::error_code> kill();

  // The parent's end of each piped stream; invalid when absent or taken. The
  // standard-input end is non-blocking, so a writer with a deadline cannot
  // hang on a child that stopped reading.
  Pipe take_stdin() { return std::move(stdin_); }
  Pipe take_stdout() { return std::move(stdout_); }
  Pipe take_stderr() { return std::move(stderr_); }

 private:
  friend std::expected<OwnedJob, std::string> contain_in_job(ChildProcess& child);

  std::unique_ptr<State> state_;
  Pipe stdin_;
  Pipe stdout_;
  Pipe stderr_;
  std::optional<int> exit_code_;
};

// Returns once the program has been executed or has failed to: a program that
// is missing or cannot be executed fails the start itself.
std::expected<ChildProcess, std::error_code> start_process(const ProcessCommand& command);

}  // namespace platform

/*
 * Starts a child process with posix_spawn, collects its output on a reader thread and reaps it by
 * polling waitpid. The reader appends to stdout_ and stderr_ under mutex_ and signals changed_, on
 * which the text waits sleep. exit_code_ has no lock: it belongs to the thread that uses the
 * object, not to the reader. The child's id doubles as its group id, and the destructor relies on
 * that to kill the whole group before it stops the reader.
 */
#include "support/running_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/spawn_attributes.h"

extern char** environ;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The pointers lead into the strings' own buffers, so the strings must stay alive and unchanged
// while the result is in use. The null at the end is what posix_spawn takes as the end of the
// list.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::optional<int> decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The shell's convention: a child killed by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

}  // namespace

RunningProgram::RunningProgram(Options options) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  const bool capture = !options.closed_standard_streams;
  if (capture && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) {
    error_ = std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 lose close-on-exec, while the pipe's own descriptors keep it and
    // vanish at exec. The child thus holds the pipes only as 1 and 2.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  } else {
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  }
  const SpawnAttributes attributes(true);

  std::vector<std::string> argv = options.argv;
  std::vector<char*> argv_pointers = pointers_to(argv);
  std::vector<std::string> environment = options.environment.value_or(std::vector<std::string>{});
  std::vector<char*> environment_pointers = pointers_to(environment);
  // An empty list that was given means an empty environment; only a missing one passes on this
  // process's own.
  char** envp = options.environment ? environment_pointers.data() : environ;

  const int result = ::posix_spawn(&pid_, argv[0].c_str(), &actions, attributes.get(), argv_pointers.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must go, or the reader would never see the end of the streams.
  if (capture) {
    ::close(out[1]);
    ::close(err[1]);
  }
  if (result != 0) {
    pid_ = -1;
    error_ = argv[0] + ": " + std::strerror(result);
    if (capture) {
      ::close(out[0]);
      ::close(err[0]);
    }
    return;
  }
  if (capture) {
    // Set before the thread starts. Without capture it stays true, so no wait for output blocks.
    output_ended_ = false;
    reader_ = std::thread([this, out_fd = out[0], err_fd = err[0]] { read_output(out_fd, err_fd); });
  }
}

RunningProgram::~RunningProgram() {
  if (pid_ > 0) {
    // The group first, while its leader is unreaped and its id cannot be reused.
    if (!exit_code_) {
      ::kill(-pid_, SIGKILL);
      wait_for_exit(milliseconds(10'000));
    }
    ::kill(-pid_, SIGKILL);  // strays left in the group
  }
  {
    std::lock_guard lock(mutex_);
    // A process that left the group may still hold a pipe open, and then the end of the stream
    // would not come. The reader sees this flag after at most one 50 ms poll.
    stop_reading_ = true;
  }
  if (reader_.joinable()) reader_.join();
}

void RunningProgram::read_output(int out_fd, int err_fd) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_streams = 2;
  while (open_streams > 0) {
    {
      std::lock_guard lock(mutex_);
      if (stop_reading_) break;
    }
    if (::poll(fds, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A stream that has ended has fd -1, which poll skips. Testing for any event, not just
      // POLLIN, lets a bare hang-up reach the read that finds the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_streams;
        continue;
      }
      std::lock_guard lock(mutex_);
      (i == 0 ? stdout_ : stderr_).append(buffer, static_cast<std::size_t>(n));
      changed_.notify_all();
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  std::lock_guard lock(mutex_);
  // Wakes those waiting for text that can no longer come.
  output_ended_ = true;
  changed_.notify_all();
}

void RunningProgram::send_signal(int signal) const {
  // Once the child is reaped its id may belong to another process, so nothing is sent.
  if (pid_ > 0 && !exit_code_) ::kill(pid_, signal);
}

std::optional<int> RunningProgram::wait_for_exit(milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = steady_clock::now() + timeout;
  // A code from an earlier call is kept, since a reaped child cannot be waited for again. Each
  // round asks waitpid before it checks the deadline, so a time-out of zero still notices a child
  // that has ended.
  while (!exit_code_) {
    int status = 0;
    const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) {
      exit_code_ = decode_status(status);
      break;
    }
    if (reaped < 0 && errno != EINTR) return std::nullopt;
    if (steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(5));
  }
  // Helpers of the program may hold its streams a little longer.
  wait_for_end_of_output(milliseconds(3'000));
  return exit_code_;
}

void RunningProgram::wait_for_end_of_output(milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return output_ended_; });
}

bool RunningProgram::wait_for_text(const std::string& stream, std::string_view text, milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // stream refers to stdout_ or stderr_, which the reader changes, so it is searched only under
  // the lock. The wait also ends when the output does; the second search tells whether the text
  // had arrived by then.
  return changed_.wait_for(lock, timeout, [&] { return stream.find(text) != std::string::npos || output_ended_; }) &&
         stream.find(text) != std::string::npos;
}

bool RunningProgram::wait_for_stdout(std::string_view text, milliseconds timeout) {
  return wait_for_text(stdout_, text, timeout);
}

bool RunningProgram::wait_for_stderr(std::string_view text, milliseconds timeout) {
  return wait_for_text(stderr_, text, timeout);
}

std::string RunningProgram::stdout_text() const {
  std::lock_guard lock(mutex_);
  return stdout_;
}

std::string RunningProgram::stderr_text() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

ProgramResult run_program(RunningProgram::Options options, milliseconds timeout) {
  RunningProgram program(std::move(options));
  if (!program.started()) return {std::nullopt, {}, program.error()};
  const auto code = program.wait_for_exit(timeout);
  // The texts are copied out before program is destroyed, and that destruction kills a child which
  // outlived the time-out.
  return {code, program.stdout_text(), program.stderr_text()};
}

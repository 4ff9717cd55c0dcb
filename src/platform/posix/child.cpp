/*
 * Waits for and kills a child process, whether this process or a keeper reaps it. ChildProcess
 * asks its State, which takes a plain child's status from waitpid and a contained child's from the
 * keeper's pipe. Either source yields the status only once, so the first successful wait stores
 * the exit code, and later waits and kills answer from it.
 */
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include "invariant.h"
#include "platform/posix/child_state.h"

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Death by a signal maps above 128: SIGKILL (9) gives 137, while a plain exit(3) gives 3.
int exit_code_from(int status) { return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status); }

std::expected<std::optional<int>, std::error_code> reap(pid_t pid, bool block) {
  for (;;) {
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    if (reaped == pid) return status;
    // Zero comes only with WNOHANG: the child has not ended yet.
    if (reaped == 0) return std::nullopt;
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

bool readable_now(const Pipe& pipe) {
  pollfd event{pipe.native(), POLLIN, 0};
  while (::poll(&event, 1, 0) < 0) {
    if (errno != EINTR) return true;  // the read then reports the failure
  }
  // A hang-up counts as readable too, since the read then returns at once with the end of the
  // stream.
  return event.revents != 0;
}

// The keeper writes the status at once when it reaps the child; the end of
// the pipe without one means the status cannot be had.
std::expected<std::optional<int>, std::error_code> read_status(Pipe& pipe, bool block) {
  if (!block && !readable_now(pipe)) return std::nullopt;
  int status = 0;
  std::size_t got = 0;
  // A read may return only part of the int, so the bytes are gathered until it is whole.
  while (got < sizeof status) {
    auto n = pipe.read({reinterpret_cast<char*>(&status) + got, sizeof status - got});
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(std::make_error_code(std::errc::no_child_process));
    got += *n;
  }
  return status;
}

}  // namespace

std::expected<std::optional<int>, std::error_code> ChildProcess::State::wait_status(bool block) {
  return contained() ? read_status(status, block) : reap(pid, block);
}

std::expected<void, std::error_code> ChildProcess::State::kill() {
  if (contained()) return keeper->kill_child();
  // Not reaped yet, so the pid is still this child's.
  if (::kill(pid, SIGKILL) < 0 && errno != ESRCH) return std::unexpected(last_error());
  // ESRCH also ends here: a process already gone counts as killed.
  return {};
}

ChildProcess::ChildProcess(std::unique_ptr<State> state, Pipe stdin_pipe, Pipe stdout_pipe, Pipe stderr_pipe)
    : state_(std::move(state)),
      stdin_(std::move(stdin_pipe)),
      stdout_(std::move(stdout_pipe)),
      stderr_(std::move(stderr_pipe)) {}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::expected<std::optional<int>, std::error_code> ChildProcess::try_wait() {
  if (exit_code_) return exit_code_;
  if (!state_) invariant_failed("query of a moved-from child process");
  auto status = state_->wait_status(false);
  if (!status) return std::unexpected(status.error());
  // While the child runs, the cache stays empty, so the caller gets nullopt and the next call asks
  // again.
  if (*status) exit_code_ = exit_code_from(**status);
  return exit_code_;
}

std::expected<int, std::error_code> ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  if (!state_) invariant_failed("wait for a moved-from child process");
  auto status = state_->wait_status(true);
  if (!status) return std::unexpected(status.error());
  // A blocking wait gives a status or an error, never nullopt, so the inner optional holds a
  // value.
  exit_code_ = exit_code_from(**status);
  return *exit_code_;
}

std::expected<void, std::error_code> ChildProcess::kill() {
  // After reaping, the pid may belong to another process, so no signal may be sent.
  if (exit_code_) return {};
  if (!state_) invariant_failed("kill of a moved-from child process");
  return state_->kill();
}

}  // namespace platform

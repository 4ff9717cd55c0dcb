/*
 * Implements waiting for and stopping a child through its process handle. Querying and waiting
 * share one helper and differ only in its time-out: zero polls, INFINITE blocks. The first exit
 * code seen is stored, and later calls answer from it without touching the handle.
 */
#include <windows.h>

#include "invariant.h"
#include "platform/win32/child_state.h"
#include "platform/win32/last_error.h"

namespace platform {
namespace {

// Exit codes are 32 bits here, and every one of them is kept as it is.
std::expected<std::optional<int>, std::error_code> wait_for(HANDLE process, DWORD milliseconds) {
  const DWORD waited = ::WaitForSingleObject(process, milliseconds);
  if (waited == WAIT_TIMEOUT) return std::nullopt;
  if (waited != WAIT_OBJECT_0) return std::unexpected(win32::last_error());
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return std::unexpected(win32::last_error());
  // Codes above INT_MAX turn negative: 0xC0000005 becomes -1073741819.
  return static_cast<int>(code);
}

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<State> state, Pipe stdin_pipe, Pipe stdout_pipe, Pipe stderr_pipe)
    : state_(std::move(state)),
      stdin_(std::move(stdin_pipe)),
      stdout_(std::move(stdout_pipe)),
      stderr_(std::move(stderr_pipe)) {}

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// State.
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::expected<std::optional<int>, std::error_code> ChildProcess::try_wait() {
  if (exit_code_) return exit_code_;
  if (!state_) invariant_failed("query of a moved-from child process");
  auto code = wait_for(state_->process.get(), 0);
  // The outer check is for a query that worked, the inner one for a process that has ended.
  if (code && *code) exit_code_ = **code;
  return code;
}

std::expected<int, std::error_code> ChildProcess::wait() {
  if (exit_code_) return *exit_code_;
  if (!state_) invariant_failed("wait for a moved-from child process");
  auto code = wait_for(state_->process.get(), INFINITE);
  if (!code) return std::unexpected(code.error());
  exit_code_ = **code;
  return *exit_code_;
}

std::expected<void, std::error_code> ChildProcess::kill() {
  if (exit_code_) return {};
  if (!state_) invariant_failed("kill of a moved-from child process");
  // The 1 becomes the exit code that a later wait reports. Termination may still be under way on
  // return.
  if (::TerminateProcess(state_->process.get(), 1)) return {};
  // Saved first, since the wait below may overwrite the last error.
  const auto error = win32::last_error();
  // Refused because it has ended already.
  if (::WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0) return {};
  return std::unexpected(error);
}

}  // namespace platform

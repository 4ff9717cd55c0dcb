#include "host_state.h"

#include <algorithm>
#include <string_view>
#include <thread>
#include <utility>

#include "invariant.h"
#include "messages.h"

namespace {

using std::chrono::steady_clock;

constexpr std::string_view kShutdownLine = "shutdown\n";
constexpr std::chrono::milliseconds kExitPollInterval{25};
constexpr std::string_view kUnconfirmedShutdown =
    "Shutdown was not confirmed. The previous operation may be incomplete; verify it before reopening this "
    "development candidate.";

// Both results are ignored: a host that has already ended counts as stopped,
// and nothing better can be done about one that cannot be stopped.
void force_stop(platform::ChildProcess& process) {
  (void)process.kill();
  (void)process.wait();
}

}  // namespace

HostState::ProcessRecord HostState::ProcessRecord::of(platform::ChildProcess child) {
  platform::Pipe input = child.take_stdin();
  return {std::move(child), std::move(input)};
}

HostState::HostState(platform::ChildProcess child, platform::OwnedJob job, std::shared_ptr<PickerState> picker)
    : picker(std::move(picker)), job_(std::move(job)), child_(ProcessRecord::of(std::move(child))) {
  if (!this->picker) invariant_failed("host state without a picker state");
}

// The members then go in reverse order: the process record, then the job
// (ending every process left in it), then the picker reference.
HostState::~HostState() { (void)shutdown_host(*this); }

std::expected<void, std::error_code> HostState::write_reply(std::string_view line) {
  std::lock_guard lock(child_mutex_);
  if (!child_.stdin_pipe.valid()) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
  return child_.stdin_pipe.write_all(line, steady_clock::now() + kHostWriteLimit);
}

std::expected<std::optional<int>, std::error_code> HostState::query_exit_status() {
  std::lock_guard lock(child_mutex_);
  return child_.process.try_wait();
}

bool shutdown_host(HostState& host) {
  // Before the host-process lock: the picker's slot is never held while
  // waiting for it.
  close_picker_for_exit(*host.picker);
  std::lock_guard lock(host.child_mutex_);
  if (host.shutdown_started.exchange(true)) return host.shutdown_confirmed.load();

  // Taken before the write, so that a host that does not read its input
  // cannot stretch the handshake past it.
  const auto deadline = steady_clock::now() + kHostShutdownLimit;
  if (platform::Pipe input = std::move(host.child_.stdin_pipe); input.valid()) {
    // A host that has exited cannot read the line, and a write that is still
    // stuck at the deadline leaves none of the wait below: both end up where
    // they would anyway.
    (void)input.write_all(kShutdownLine, deadline);
  }  // closed here, so that the host sees the end of its input after the line

  platform::ChildProcess& process = host.child_.process;
  for (auto now = steady_clock::now(); now < deadline; now = steady_clock::now()) {
    const auto status = process.try_wait();
    if (!status) break;
    if (*status) {
      const bool confirmed = confirmed_from_exit(**status);
      host.shutdown_confirmed.store(confirmed);
      return confirmed;
    }
    std::this_thread::sleep_for(std::min<steady_clock::duration>(kExitPollInterval, deadline - now));
  }
  force_stop(process);
  return false;
}

bool confirmed_from_exit(int exit_code) { return exit_code == 0; }

void report_unconfirmed_shutdown(HostState& host) {
  if (!host.failure_reported.exchange(true)) show_error(kUnconfirmedShutdown);
}

#include "host_watchdog.h"

#include <thread>
#include <utility>

#include "invariant.h"
#include "messages.h"
#include "picker_state.h"
#include "platform/thread.h"

namespace {

// The host's exit code; nothing when its status could not be queried.
std::optional<std::int32_t> wait_for_host_exit(HostState& host) {
  for (;;) {
    std::this_thread::sleep_for(kHostWatchInterval);
    const auto status = host.query_exit_status();
    if (!status) return std::nullopt;
    if (*status) return **status;
  }
}

// A host that exited with 0 during a shutdown that has not confirmed yet
// still fails the run: the handshake did not see the exit it waited for.
std::int32_t run_exit_code(std::optional<std::int32_t> host_exit, const HostState& host) {
  if (!host_exit || *host_exit != 0) return 1;
  if (host.shutdown_started.load()) return host.shutdown_confirmed.load() ? 0 : 1;
  return 0;
}

}  // namespace

bool is_unexpected_stop(std::optional<std::int32_t> exit_code, bool shutdown_started) {
  return !shutdown_started && exit_code != std::optional<std::int32_t>(0);
}

void host_watchdog(desktop::AppHandle app, std::shared_ptr<HostState> host, ExitCodeCell cell) {
  const std::optional<std::int32_t> host_exit = wait_for_host_exit(*host);
  close_picker_for_exit(*host->picker);
  if (is_unexpected_stop(host_exit, host->shutdown_started.load())) {
    // Taken before the box, and by a swap: a handshake that runs at this
    // moment (the loop ended by a signal as the host died) shows no second one.
    if (!host->failure_reported.exchange(true)) show_error(kUnexpectedHostStop);
  }
  const std::int32_t code = run_exit_code(host_exit, *host);
  if (code == 1) cell->store(1);
  app.request_exit(code);
}

void start_host_watchdog(desktop::AppHandle app, std::shared_ptr<HostState> host, ExitCodeCell cell) {
  const bool started = platform::start_detached_thread(
      {}, [app = std::move(app), host = std::move(host), cell = std::move(cell)]() mutable {
        host_watchdog(std::move(app), std::move(host), std::move(cell));
      });
  if (!started) invariant_failed("cannot start the host watchdog thread");
}

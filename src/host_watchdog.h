#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "desktop/application.h"
#include "exit_code_cell.h"
#include "host_state.h"

// Notices the host's exit and ends the run with the code that its exit and
// the shutdown's state call for.

inline constexpr std::chrono::milliseconds kHostWatchInterval{100};
inline constexpr std::string_view kUnexpectedHostStop =
    "The owned host stopped unexpectedly. Reopen this development candidate; verify the previous operation before "
    "retrying.";

// True when no shutdown had begun and the host did not exit with code 0; an
// absent code is a status that could not be queried.
bool is_unexpected_stop(std::optional<std::int32_t> exit_code, bool shutdown_started);

// Thread body: polls the host's status every kHostWatchInterval until it has
// exited (or cannot be queried), closes the picker for good, reports an
// unexpected stop and waits for the user to dismiss it, then asks the
// application to exit; a code of 1 is also stored in the cell.
void host_watchdog(desktop::AppHandle app, std::shared_ptr<HostState> host, ExitCodeCell cell);

// Runs host_watchdog on a detached thread; a thread that cannot be started
// ends the process.
void start_host_watchdog(desktop::AppHandle app, std::shared_ptr<HostState> host, ExitCodeCell cell);

#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The run's stored exit code: 0 at start, written only with non-zero codes,
// the last store wins. Shared by the event-loop thread and the watchdog.
using ExitCodeCell = std::shared_ptr<std::atomic<std::int32_t>>;

inline ExitCodeCell make_exit_code_cell() { return std::make_shared<std::atomic<std::int32_t>>(0); }

#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace platform {

struct ThreadOptions {
  std::string_view name;       // empty: unnamed; longer names are cut to what the system allows
  std::size_t stack_size = 0;  // 0: the platform's default
};

// Starts a detached thread running body; false when it cannot be started.
bool start_detached_thread(const ThreadOptions& options, std::function<void()> body);

// Runs body on a new thread and waits for it to end; false when the thread
// cannot be started (body then never runs).
bool run_on_thread(const ThreadOptions& options, std::function<void()> body);

}  // namespace platform

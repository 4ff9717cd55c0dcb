#pragma once

#include <cstdint>

namespace platform {

// The running process's own id, as the system numbers processes.
std::uint32_t current_process_id();

}  // namespace platform

#pragma once

#include <span>
#include <string_view>

namespace platform {

// Process-wide rules set at entry, before any thread exists: each closed
// standard descriptor (0, 1, 2) is opened on the null device, so that no later
// pipe or file takes its number and children inherit a usable one; and a write
// to a pipe whose reader is gone fails instead of ending the process.
void apply_entry_rules();

// Removes each variable from the process's environment, in order; one that is
// not set is no error. Only before any thread exists.
void remove_environment_variables(std::span<const std::string_view> names);

}  // namespace platform

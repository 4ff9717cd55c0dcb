#include "platform/entry_rules.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide_text.h"

namespace platform {

// Windows has no signal for a write to a closed pipe, which simply fails, and
// a child of a process without standard handles gets none: nothing to set.
void apply_entry_rules() {}

void remove_environment_variables(std::span<const std::string_view> names) {
  for (std::string_view name : names) ::SetEnvironmentVariableW(win32::widen(name).c_str(), nullptr);
}

}  // namespace platform

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::win32 {

// The command line of a new process: the program, then each argument quoted
// by the standard rules, so that CommandLineToArgvW and the C runtime both
// read every argument back unchanged.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

struct WideEnvironmentChange {
  std::wstring name;
  std::optional<std::wstring> value;  // nullopt: remove the variable
};

// A new environment block: the given block ("NAME=VALUE" entries, each ended
// by a zero, the whole ended by one more) with the changes applied in order,
// names compared without regard to case as Windows does, sorted by name.
std::wstring environment_block(std::wstring_view current, const std::vector<WideEnvironmentChange>& changes);

}  // namespace platform::win32

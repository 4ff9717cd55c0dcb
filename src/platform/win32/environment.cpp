#include "platform/environment.h"

#include <windows.h>

#include "platform/win32/last_error.h"
#include "platform/win32/wide_text.h"

namespace platform {

std::optional<std::string> environment_variable(const std::string& name) {
  const std::wstring wide_name = win32::widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // An empty value answers 0 without touching the last error.
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && ::GetLastError() != ERROR_SUCCESS) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      return win32::narrow(value);
    }
    value.resize(length);  // the size it needs, its terminator included
  }
}

std::expected<std::filesystem::path, std::error_code> current_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::unexpected(win32::last_error());
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(std::move(buffer));
    }
    buffer.resize(buffer.size() * 2);  // cut short: the call gives no size up front
  }
}

}  // namespace platform

#pragma once

#include <windows.h>

#include <system_error>

namespace platform::win32 {

// The Windows error code of the call that just failed.
inline std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

}  // namespace platform::win32

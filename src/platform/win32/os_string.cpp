/*
 * Converts between the program's narrow strings and native wide paths, using widen and narrow.
 */
#include "platform/os_string.h"

#include "platform/win32/wide_text.h"

namespace platform {

std::filesystem::path path_from_os_string(std::string_view text) { return std::filesystem::path(win32::widen(text)); }

std::string os_string_from_path(const std::filesystem::path& path) { return win32::narrow(path.native()); }

}  // namespace platform

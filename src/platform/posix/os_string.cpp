/*
 * Converts between OS strings and paths by copying the bytes unchanged, without checking any
 * encoding.
 */
#include "platform/os_string.h"

namespace platform {

std::filesystem::path path_from_os_string(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string os_string_from_path(const std::filesystem::path& path) { return path.native(); }

}  // namespace platform

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Text that the system holds (arguments, environment values, paths) as the
// portable logic carries it: the bytes themselves on POSIX; on Windows, whose
// text is UTF-16 that may hold unpaired surrogates, as WTF-8 (UTF-8 that also
// writes a lone surrogate as three bytes, which is_valid_utf8 refuses). Every
// conversion between such text and a path goes through these two.
namespace platform {

std::filesystem::path path_from_os_string(std::string_view text);
std::string os_string_from_path(const std::filesystem::path& path);

}  // namespace platform

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// The small files through which a caller, the supervisor and the worker
// coordinate. Paths are used exactly as given.
namespace platform {

enum class MarkerState { absent, present };

// Whether anything is at the path, links followed: a file, a directory, or a
// name that cannot be followed (a dangling link, a loop of links) is present;
// a missing name or a missing directory on the way is absent. Any other
// failure, a refused search for one, is an error.
std::expected<MarkerState, std::error_code> test_marker(const std::filesystem::path& path);

// Creates the file new with exactly these bytes. Anything already at the name,
// a link included, is errc::file_exists and is left as it was. On success the
// file and its name in the directory are on disk; after a later failure the
// created file stays.
std::expected<void, std::error_code> write_marker(const std::filesystem::path& path, std::string_view content);

// The whole content of the file at the path.
std::expected<std::string, std::error_code> read_marker(const std::filesystem::path& path);

}  // namespace platform

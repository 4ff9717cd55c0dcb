#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

// The path terms that the shell's checks are written in. On POSIX a path is
// bytes: absolute means it begins with "/", both canonical forms are the
// real path, and components (the root, then the names) compare exactly.
// Repeated and trailing separators make no component.
namespace platform {

bool is_absolute_path(const std::filesystem::path& path);

// Links followed; a path that cannot be queried is neither.
bool is_existing_directory(const std::filesystem::path& path);
bool is_existing_file(const std::filesystem::path& path);

// The final path of the object named, every link resolved; fails when the
// path does not exist or cannot be resolved.
std::expected<std::filesystem::path, std::error_code> full_canonical_form(const std::filesystem::path& path);
// What the Windows verbatim prefix would leave behind; here the same form.
std::expected<std::filesystem::path, std::error_code> simplified_canonical_form(const std::filesystem::path& path);

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether base's components open path's; /a/bc does not start with /a/b.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base);

// The path without its last name; none for "/" and the empty path.
std::optional<std::filesystem::path> parent_path(const std::filesystem::path& path);

}  // namespace platform

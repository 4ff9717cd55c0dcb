#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace platform {

// Creates the directory and every missing parent, each readable and writable
// by its owner alone; directories that exist already are left as they are.
// Fails when a component exists but is no directory, or cannot be created.
std::expected<void, std::error_code> create_private_directories(const std::filesystem::path& path);

}  // namespace platform

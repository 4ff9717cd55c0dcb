#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The whole content of a file; empty when it cannot be opened, and what was
// read when a read fails.
std::string read_file(const std::filesystem::path& path);

// Replaces the file's content; with a mode, the file then has those
// permissions.
void write_file(const std::filesystem::path& path, std::string_view content,
                std::optional<std::filesystem::perms> mode = std::nullopt);

#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

// The two file-system questions that decide whether a picked folder may be
// handed to the host.
namespace platform {

// Whether the entry that the path names is itself a link (a symbolic link
// here), without following it; trailing separators do not make it follow.
// Fails when the entry's own attributes cannot be read.
std::expected<bool, std::error_code> is_link_entry(const std::filesystem::path& path);

// Whether the calling process may list the directory and create files and
// folders in it, by its effective ids; any failure to find out is a no.
bool may_list_and_create(const std::filesystem::path& directory);

}  // namespace platform

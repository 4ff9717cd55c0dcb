#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

// Reads of the process's own environment. Nothing here changes it.
namespace platform {

// The value as the operating system holds it (bytes, any encoding); nothing
// when the variable is not set. A variable set to an empty value is present.
std::optional<std::string> environment_variable(const std::string& name);

// The full path of the running executable, links resolved.
std::expected<std::filesystem::path, std::error_code> current_executable_path();

}  // namespace platform

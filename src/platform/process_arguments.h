#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

// The arguments this process was started with, the program's own path first,
// each exactly as the operating system holds it (bytes, any encoding).
std::expected<std::vector<std::string>, std::error_code> process_arguments();

}  // namespace platform

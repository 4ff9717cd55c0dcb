#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

namespace platform {

// The live descendants of root (root itself not counted), read from a /proc
// tree. A process counts as live unless it has ended: a zombie whose main
// thread left while others still run is live. The children files give a fast
// count; a zero from them is confirmed by a scan of every process, and where
// they are missing the scan alone decides.
std::expected<std::uint32_t, std::error_code> count_descendants(const std::filesystem::path& proc, int root);

}  // namespace platform

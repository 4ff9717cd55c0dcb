#pragma once

#include <cstdint>

namespace platform::win32 {

// FILE_ATTRIBUTE_REPARSE_POINT: a link, junction, mount point or any other
// entry that the file system resolves for itself.
constexpr bool has_reparse_attribute(std::uint32_t attributes) { return (attributes & 0x400) != 0; }

}  // namespace platform::win32

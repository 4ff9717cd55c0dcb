#pragma once

#include <cstdint>
#include <span>

// The placeholder page as a Brotli stream, compressed and compiled in by the
// build; borrowed from the executable's data.
std::span<const std::uint8_t> compressed_index_html();

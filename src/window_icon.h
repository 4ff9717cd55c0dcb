#pragma once

#include <cstdint>
#include <span>

inline constexpr int kWindowIconWidth = 64;
inline constexpr int kWindowIconHeight = 64;

// The default window icon: RGBA, rows from the top, in the executable's data.
std::span<const std::uint8_t> window_icon_rgba();

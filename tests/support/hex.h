#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes as lower-case hexadecimal digits and back: how tests and their
// helper programs pass arbitrary bytes through text lines and files.
// Header-only, so that the helper programs can share it.

inline std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

inline std::string unhex(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// Writes the executable's icon file from the default window icon's pixels:
// one 64x64 image at 4 bits per pixel over the standard 16-colour palette,
// with an all-zero mask, since every pixel is opaque. Runs on the build
// machine; a pixel outside the palette fails the build.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "window_icon.h"

namespace {

struct Rgb {
  std::uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// In the order of the colour indices.
constexpr std::array<Rgb, 16> kStandardPalette = {{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

constexpr int kBitsPerPixel = 4;
constexpr std::size_t kHeaderSize = 40;     // BITMAPINFOHEADER
constexpr std::size_t kDirectorySize = 22;  // ICONDIR and its one entry

class Bytes {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(value); }
  void u16(std::uint16_t value) {
    u8(static_cast<std::uint8_t>(value));
    u8(static_cast<std::uint8_t>(value >> 8));
  }
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value));
    u16(static_cast<std::uint16_t>(value >> 16));
  }
  void append(const std::vector<std::uint8_t>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Rows are stored from the bottom up, each padded to whole 32-bit words.
std::size_t row_stride(int bits_per_pixel) {
  return (static_cast<std::size_t>(kWindowIconWidth) * static_cast<std::size_t>(bits_per_pixel) + 31) / 32 * 4;
}

bool colour_indices(std::vector<std::uint8_t>& pixels) {
  const auto rgba = window_icon_rgba();
  const std::size_t stride = row_stride(kBitsPerPixel);
  pixels.assign(stride * kWindowIconHeight, 0);
  for (int row = 0; row < kWindowIconHeight; ++row) {
    for (int column = 0; column < kWindowIconWidth; ++column) {
      const std::size_t at = (static_cast<std::size_t>(row) * kWindowIconWidth + static_cast<std::size_t>(column)) * 4;
      if (rgba[at + 3] != 255) return false;
      const Rgb colour{rgba[at], rgba[at + 1], rgba[at + 2]};
      const auto found = std::find(kStandardPalette.begin(), kStandardPalette.end(), colour);
      if (found == kStandardPalette.end()) return false;
      const auto index = static_cast<std::uint8_t>(found - kStandardPalette.begin());
      std::uint8_t& packed =
          pixels[static_cast<std::size_t>(kWindowIconHeight - 1 - row) * stride + static_cast<std::size_t>(column) / 2];
      packed |= column % 2 == 0 ? static_cast<std::uint8_t>(index << 4) : index;
    }
  }
  return true;
}

std::vector<std::uint8_t> icon_file(const std::vector<std::uint8_t>& pixels) {
  const std::vector<std::uint8_t> mask(row_stride(1) * kWindowIconHeight, 0);
  const std::size_t image_size = kHeaderSize + kStandardPalette.size() * 4 + pixels.size() + mask.size();
  Bytes out;
  // ICONDIR: reserved, type 1 (icon), one image.
  out.u16(0);
  out.u16(1);
  out.u16(1);
  // ICONDIRENTRY.
  out.u8(kWindowIconWidth);
  out.u8(kWindowIconHeight);
  out.u8(static_cast<std::uint8_t>(kStandardPalette.size()));
  out.u8(0);
  out.u16(1);
  out.u16(kBitsPerPixel);
  out.u32(static_cast<std::uint32_t>(image_size));
  out.u32(static_cast<std::uint32_t>(kDirectorySize));
  // BITMAPINFOHEADER: the height counts the picture and its mask.
  out.u32(kHeaderSize);
  out.u32(kWindowIconWidth);
  out.u32(2 * kWindowIconHeight);
  out.u16(1);
  out.u16(kBitsPerPixel);
  out.u32(0);  // BI_RGB
  out.u32(static_cast<std::uint32_t>(pixels.size() + mask.size()));
  out.u32(0);
  out.u32(0);
  out.u32(0);
  out.u32(0);
  for (const Rgb& colour : kStandardPalette) {
    out.u8(colour.blue);
    out.u8(colour.green);
    out.u8(colour.red);
    out.u8(0);
  }
  out.append(pixels);
  out.append(mask);
  return out.bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
    return 2;
  }
  std::vector<std::uint8_t> pixels;
  if (!colour_indices(pixels)) {
    std::fprintf(stderr, "make_icon: the window icon has a pixel outside the 16-colour palette\n");
    return 1;
  }
  const std::vector<std::uint8_t> bytes = icon_file(pixels);
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

/*
 * Turns a picture typed as text into the icon's RGBA bytes while the program is being compiled.
 * rgba_of walks the rows from the top, colour_of translates each character, and the result is
 * stored in kRgba, which window_icon_rgba hands out as a view. Nothing is decoded or allocated at
 * run time. To change the icon, edit the picture; a new character also needs a case in colour_of.
 */
#include "window_icon.h"

#include <array>
#include <string_view>

namespace {

// One character per pixel: '.' the black field, 'Y' the yellow square, '#' the
// black letter, and the palette shades at its edge: 'g' grey, 'o' olive,
// 'n' green, 'm' maroon.
constexpr std::array<std::string_view, kWindowIconHeight> kPicture = {
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYo#####oYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYo#########oYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYo####ggg####oYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYo###oYYYYYo###mYYYYYYYYYYY..............",
    "..............YYYYYYYYYY###oYYYYYYYo###YYYYYYYYYYY..............",
    "..............YYYYYYYYYY###YYYYYYYYY###YYYYYYYYYYY..............",
    "..............YYYYYYYYYY###YYYYYYYYY###YYYYYYYYYYY..............",
    "..............YYYYYYYYYY###YYYYYYYYY###YYYYYYYYYYY..............",
    "..............YYYYYYYYYY###YYYYYYYYY###YYYYYYYYYYY..............",
    "..............YYYYYYYYYY###YYYYYYYYY###YYYYYYYYYYY..............",
    "..............YYYYYYYYYY###YYYYYYYYY###YYYYYYYYYYY..............",
    "..............YYYYYYYYYY###YYYYYYYYY###YYYYYYYYYYY..............",
    "..............YYYYYYYYYY###oYYYYYYYo###YYYYYYYYYYY..............",
    "..............YYYYYYYYYYn###oYYYYYo###oYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYo####ggg####oYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYo#########oYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYo#####oYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "..............YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY..............",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
    "................................................................",
};

// The braced values in colour_of rely on this member order: {128, 0, 0} is maroon only because red
// comes first. Alpha is left out, as it is the same for every pixel and rgba_of adds it.
struct Rgb {
  std::uint8_t red, green, blue;
};

// Runs only at compile time, where a throw fails the build: a typo in the
// picture cannot reach the executable.
consteval Rgb colour_of(char c) {
  switch (c) {
    // The field and the letter come out as the same black; they have separate characters only to
    // keep the picture readable in the source.
    case '.':
    case '#':
      return {0, 0, 0};
    case 'Y':
      return {255, 255, 0};
    // The four edge shades use 128, about half of full strength, in one or more channels, which
    // softens the step between the yellow and the black.
    case 'g':
      return {128, 128, 128};
    case 'o':
      return {128, 128, 0};
    case 'n':
      return {0, 128, 0};
    case 'm':
      return {128, 0, 0};
    default:
      throw "unknown pixel character";
  }
}

// Flattens the picture into one array, four bytes to a pixel. The pixel in row y and column x
// starts at (y * 64 + x) * 4, so row 1, column 2 starts at byte 264.
consteval auto rgba_of(const std::array<std::string_view, kWindowIconHeight>& picture) {
  std::array<std::uint8_t, kWindowIconWidth * kWindowIconHeight * 4> rgba{};
  std::size_t at = 0;
  for (std::string_view row : picture) {
    // This catches a missing row as well as a short or long one: rows left out of the initializer
    // are empty views of size 0. Surplus rows do not compile in the first place. With each width
    // checked, at cannot run past the end of rgba.
    if (row.size() != kWindowIconWidth) throw "picture row of the wrong width";
    for (char c : row) {
      Rgb rgb = colour_of(c);
      // The order of these four writes is the pixel format. With red and blue swapped the yellow
      // square would turn cyan, while the black, grey and green pixels would look the same.
      rgba[at++] = rgb.red;
      rgba[at++] = rgb.green;
      rgba[at++] = rgb.blue;
      // Each pixel is fully opaque, so the black field is part of the icon and the background does
      // not show through.
      rgba[at++] = 255;
    }
  }
  // Here at has reached 64 * 64 * 4 = 16384, so no byte is left from the zero initialization.
  return rgba;
}

// constexpr makes the compiler finish the conversion, and as a namespace-scope object the array
// lives for the whole run.
constexpr auto kRgba = rgba_of(kPicture);

}  // namespace

// The span covers all 16384 bytes of kRgba without copying them; it stays valid until the process
// ends, and the caller has nothing to free.
std::span<const std::uint8_t> window_icon_rgba() { return kRgba; }

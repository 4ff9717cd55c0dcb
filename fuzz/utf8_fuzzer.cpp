// Compares the UTF-8 validator with a decoder written the other way round:
// decode each sequence by its bit pattern into a code point, then refuse what
// the code point may not be. Valid input must also encode back to itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "utf8.h"

namespace {

struct LeadForm {
  std::uint8_t mask;
  std::uint8_t pattern;
  std::size_t length;
};

// 0xxxxxxx, 110xxxxx, 1110xxxx, 11110xxx: the bits under the mask are the
// pattern, the others the code point's first bits.
constexpr LeadForm kLeadForms[] = {{0x80, 0x00, 1}, {0xE0, 0xC0, 2}, {0xF0, 0xE0, 3}, {0xF8, 0xF0, 4}};
constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};

// The code points of the text, or none where it is not strict UTF-8.
std::optional<std::vector<char32_t>> reference_decode(std::string_view text) {
  std::vector<char32_t> points;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const LeadForm* form = nullptr;
    for (const LeadForm& candidate : kLeadForms) {
      if ((lead & candidate.mask) == candidate.pattern) form = &candidate;
    }
    if (form == nullptr || text.size() - i < form->length) return std::nullopt;
    char32_t point = lead & static_cast<std::uint8_t>(~form->mask);
    for (std::size_t k = 1; k < form->length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    if (point < kShortest[form->length]) return std::nullopt;
    if (point >= 0xD800 && point <= 0xDFFF) return std::nullopt;
    if (point > 0x10FFFF) return std::nullopt;
    points.push_back(point);
    i += form->length;
  }
  return points;
}

std::string encode(const std::vector<char32_t>& points) {
  std::string text;
  for (const char32_t p : points) {
    if (p < 0x80) {
      text += static_cast<char>(p);
    } else if (p < 0x800) {
      text += static_cast<char>(0xC0 | (p >> 6));
      text += static_cast<char>(0x80 | (p & 0x3F));
    } else if (p < 0x10000) {
      text += static_cast<char>(0xE0 | (p >> 12));
      text += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (p & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (p >> 18));
      text += static_cast<char>(0x80 | ((p >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (p & 0x3F));
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto points = reference_decode(text);
  FUZZ_CHECK(is_valid_utf8(text) == points.has_value());
  if (points) FUZZ_CHECK(encode(*points) == text);
  return 0;
}

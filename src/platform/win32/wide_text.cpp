/*
 * Converts between UTF-16 in wchar_t and WTF-8 in char. narrow joins a surrogate pair into one
 * code point before encoding it, while widen takes code points off the front of its view and
 * splits those above U+FFFF into pairs. Malformed bytes do not stop widen: a refused sequence
 * still uses up at least one byte, so its loop ends.
 */
#include "platform/win32/wide_text.h"

#include <cstdint>

namespace platform::win32 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_unit(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<wchar_t>(c);
    return;
  }
  // U+1F600 leaves 0xF600 here: the upper ten bits give 0xD800 + 0x3D = 0xD83D, the lower ten
  // 0xDC00 + 0x200 = 0xDE00.
  c -= 0x10000;
  out += static_cast<wchar_t>(0xD800 + (c >> 10));
  out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
}

// One code point, or one lone surrogate, from the front of text; the bytes
// it took are removed. Overlong forms and values above U+10FFFF are refused.
char32_t take_code_point(std::string_view& text) {
  const auto lead = static_cast<std::uint8_t>(text.front());
  // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and up only values past the limit, so
  // they get 0, like a stray continuation byte.
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || text.size() < length) {
    text.remove_prefix(1);
    return kReplacement;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) {
      // The byte that broke the sequence stays, as it may begin the next character: E2 41 42 gives
      // U+FFFD, then A and B.
      text.remove_prefix(i);
      return kReplacement;
    }
    c = (c << 6) | (next & 0x3F);
  }
  text.remove_prefix(length);
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF) return kReplacement;
  return c;
}

}  // namespace

std::string narrow(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(wide[i]);
    if (is_high_surrogate(unit) && i + 1 < wide.size() && is_low_surrogate(static_cast<char16_t>(wide[i + 1]))) {
      const char32_t low = static_cast<char16_t>(wide[++i]);
      append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      // A lone surrogate lands here too and becomes three bytes, which take_code_point accepts
      // again.
      append_code_point(out, unit);
    }
  }
  return out;
}

std::wstring widen(std::string_view wtf8) {
  std::wstring out;
  out.reserve(wtf8.size());
  while (!wtf8.empty()) append_unit(out, take_code_point(wtf8));
  return out;
}

}  // namespace platform::win32

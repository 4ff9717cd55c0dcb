/*
 * Parses a semantic version by cutting it from the right: the build text first, then the
 * pre-release, then the three numbers. Each piece is checked on its own, and a failure gives
 * nullopt, so a caller never sees a half-filled version.
 */
#include "semantic_version.h"

#include <algorithm>
#include <charconv>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool has_leading_zero(std::string_view digits) { return digits.size() > 1 && digits.front() == '0'; }

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !all_digits(text) || has_leading_zero(text)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports a value that does not fit, so 18446744073709551616 is refused, not wrapped.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Calls check on each dot-separated identifier; an empty one fails.
template <class Check>
bool identifiers_valid(std::string_view text, Check check) {
  for (;;) {
    auto dot = text.find('.');
    auto identifier = text.substr(0, dot);
    if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_char) || !check(identifier))
      return false;
    if (dot == std::string_view::npos) return true;
    // After a trailing dot the text is empty, and the next pass refuses it.
    text.remove_prefix(dot + 1);
  }
}

bool pre_release_valid(std::string_view text) {
  // Only an identifier made of digits alone is a number: 01 fails, while 0 and 01a pass.
  return identifiers_valid(text, [](std::string_view id) { return !(all_digits(id) && has_leading_zero(id)); });
}

bool build_valid(std::string_view text) {
  return identifiers_valid(text, [](std::string_view) { return true; });
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The plus must be sought before the hyphen, since build text may hold hyphens: 1.2.3+a-b has
  // the build a-b and no pre-release. A second plus stays in the build text and fails there.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (!build_valid(version.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  // Later hyphens belong to the pre-release: 1.0.0-a-b gives a-b.
  if (auto minus = text.find('-'); minus != std::string_view::npos) {
    version.pre_release = text.substr(minus + 1);
    if (!pre_release_valid(version.pre_release)) return std::nullopt;
    text = text.substr(0, minus);
  }
  auto first_dot = text.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  auto second_dot = text.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return std::nullopt;
  auto major = parse_number(text.substr(0, first_dot));
  auto minor = parse_number(text.substr(first_dot + 1, second_dot - first_dot - 1));
  auto patch = parse_number(text.substr(second_dot + 1));  // a third dot makes it fail
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

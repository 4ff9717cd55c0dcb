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
    text.remove_prefix(dot + 1);
  }
}

bool pre_release_valid(std::string_view text) {
  return identifiers_valid(text, [](std::string_view id) { return !(all_digits(id) && has_leading_zero(id)); });
}

bool build_valid(std::string_view text) {
  return identifiers_valid(text, [](std::string_view) { return true; });
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (!build_valid(version.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto minus = text.find('-'); minus != std::string_view::npos) {
    version.pre_release = text.substr(minus + 1);
    if (!pre_release_valid(version.pre_release)) return std::nullopt;
    text = text.substr(0, minus);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return version;
}

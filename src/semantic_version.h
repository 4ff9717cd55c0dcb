#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
  bool operator==(const SemanticVersion&) const = default;
};

// Strict "MAJOR.MINOR.PATCH[-PRE][+BUILD]": numeric parts without leading
// zeros, identifiers of ASCII letters, digits and hyphens, nothing around.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

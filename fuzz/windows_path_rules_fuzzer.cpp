// Breaks the Windows path text rules with arbitrary UTF-16, unpaired
// surrogates included: nothing may crash, and the rules must agree with each
// other.
//
// Input: two paths separated by the first zero byte. Each byte is the code
// unit of the same value, except 0xFF, which takes the next two bytes as one
// little-endian unit; so seeds stay readable text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "windows_path_rules.h"

namespace {

using windows_path::Component;
using windows_path::ComponentKind;
using windows_path::PrefixKind;
using View = std::u16string_view;

std::u16string decode_units(std::string_view bytes) {
  std::u16string units;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte != 0xFF) {
      units += static_cast<char16_t>(byte);
    } else if (i + 2 < bytes.size()) {
      const auto low = static_cast<unsigned char>(bytes[i + 1]);
      const auto high = static_cast<unsigned char>(bytes[i + 2]);
      units += static_cast<char16_t>(low | (high << 8));
      i += 2;
    }
  }
  return units;
}

bool lies_within(View part, View whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

std::vector<View> names_of(const std::vector<Component>& parts) {
  std::vector<View> names;
  for (const Component& part : parts) {
    if (part.kind == ComponentKind::Name) names.push_back(part.text);
  }
  return names;
}

bool is_verbatim(const std::vector<Component>& parts) {
  if (parts.empty() || parts[0].kind != ComponentKind::Prefix) return false;
  const PrefixKind kind = parts[0].prefix.kind;
  return kind == PrefixKind::Verbatim || kind == PrefixKind::VerbatimDrive || kind == PrefixKind::VerbatimShare;
}

// Prefix first, then the root, then names: each a piece of the path, in
// order, a name never empty and never holding a separator.
void check_components(View path) {
  const std::vector<Component> parts = windows_path::components(path);
  const bool verbatim = is_verbatim(parts);
  const char16_t* previous_end = path.data();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Component& part = parts[i];
    FUZZ_CHECK(lies_within(part.text, path));
    FUZZ_CHECK(part.text.data() >= previous_end);
    previous_end = part.text.data() + part.text.size();
    switch (part.kind) {
      case ComponentKind::Prefix:
        FUZZ_CHECK(i == 0);
        FUZZ_CHECK(part.text.data() == path.data());
        break;
      case ComponentKind::Root:
        FUZZ_CHECK(i == 0 || (i == 1 && parts[0].kind == ComponentKind::Prefix));
        FUZZ_CHECK(part.text.size() <= 1);
        break;
      case ComponentKind::Name:
        FUZZ_CHECK(!part.text.empty());
        FUZZ_CHECK(part.text.find(u'\\') == View::npos);
        FUZZ_CHECK(verbatim || part.text.find(u'/') == View::npos);
        break;
    }
  }
}

void check_parent(View path) {
  const std::vector<Component> parts = windows_path::components(path);
  const std::optional<View> parent = windows_path::parent(path);
  if (!parent) {
    FUZZ_CHECK(parts.empty() || parts.back().kind != ComponentKind::Name);
    return;
  }
  FUZZ_CHECK(!parts.empty() && parts.back().kind == ComponentKind::Name);
  FUZZ_CHECK(parent->data() == path.data() && parent->size() < path.size());
  FUZZ_CHECK(windows_path::components(*parent).size() + 1 == parts.size());
  FUZZ_CHECK(windows_path::starts_with(path, *parent));
  FUZZ_CHECK(!windows_path::paths_equal(path, *parent));
  FUZZ_CHECK(!windows_path::is_absolute(path) || windows_path::is_absolute(*parent));
}

// Either the path itself, or the path without its verbatim prefix that names
// the same drive folder by the same names.
void check_simplified(View path) {
  const View simplified = windows_path::simplified_canonical_form(path);
  if (simplified.data() == path.data()) {
    FUZZ_CHECK(simplified.size() == path.size());
    return;
  }
  FUZZ_CHECK(path.starts_with(u"\\\\?\\") && simplified == path.substr(4));
  FUZZ_CHECK(simplified.size() <= 256);
  const std::vector<Component> parts = windows_path::components(simplified);
  FUZZ_CHECK(windows_path::is_absolute(simplified));
  FUZZ_CHECK(parts[0].prefix.kind == PrefixKind::Drive);
  FUZZ_CHECK(names_of(parts) == names_of(windows_path::components(path)));
  FUZZ_CHECK(windows_path::simplified_canonical_form(simplified) == simplified);
}

void check_one(View path) {
  check_components(path);
  FUZZ_CHECK(windows_path::paths_equal(path, path));
  FUZZ_CHECK(windows_path::starts_with(path, path));
  check_parent(path);
  check_simplified(path);
}

void check_pair(View a, View b) {
  const bool equal = windows_path::paths_equal(a, b);
  FUZZ_CHECK(equal == windows_path::paths_equal(b, a));
  FUZZ_CHECK(equal == (windows_path::starts_with(a, b) && windows_path::starts_with(b, a)));
  if (windows_path::starts_with(a, b)) {
    if (const auto parent = windows_path::parent(b)) FUZZ_CHECK(windows_path::starts_with(a, *parent));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  const std::u16string a = decode_units(bytes.substr(0, split));
  const std::u16string b = split == std::string_view::npos ? std::u16string() : decode_units(bytes.substr(split + 1));
  check_one(a);
  check_one(b);
  check_pair(a, b);
  return 0;
}

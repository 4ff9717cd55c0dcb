#pragma once

#include <optional>
#include <string_view>
#include <vector>

// The text rules of Windows paths, on UTF-16 that may hold unpaired
// surrogates. Pure computations: nothing here asks the operating system.
namespace windows_path {

enum class PrefixKind {
  Drive,          // C:
  Share,          // \\server\share
  Verbatim,       // \\?\ followed by anything else
  VerbatimDrive,  // \\?\C:
  VerbatimShare,  // \\?\UNC\server\share
  Device,         // \\.\name
};

struct Prefix {
  PrefixKind kind = PrefixKind::Drive;
  std::u16string_view first;   // drive letter, server, or the verbatim or device name
  std::u16string_view second;  // share; empty for the other kinds
};

enum class ComponentKind { Prefix, Root, Name };

struct Component {
  ComponentKind kind = ComponentKind::Name;
  std::u16string_view text;  // where the component lies in the path
  Prefix prefix;             // ComponentKind::Prefix only
};

// Prefix, root, then names; separators only divide them.
std::vector<Component> components(std::u16string_view path);

// A prefix and a root: C:\..., a network share, a verbatim or device path.
bool is_absolute(std::u16string_view path);

// Component by component: drive letters without regard to case, the rest
// exactly.
bool paths_equal(std::u16string_view a, std::u16string_view b);

// Whether base's components open path's; a name that merely begins with the
// same letters does not count.
bool starts_with(std::u16string_view path, std::u16string_view base);

// The path without its last name, as a view into path; none when the path
// ends in its prefix or root, or is empty.
std::optional<std::u16string_view> parent(std::u16string_view path);

// The full canonical form without its verbatim prefix where dropping it
// leaves the same object named to every Windows API; otherwise unchanged.
std::u16string_view simplified_canonical_form(std::u16string_view full_canonical);

}  // namespace windows_path

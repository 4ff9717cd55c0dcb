/*
 * Splits Windows paths into a prefix, a root and names, working on the text alone and not on the
 * file system. components is the base of the rest: parse_prefix recognises how the path begins,
 * and whether that form is verbatim decides if a slash separates names. Comparison, absoluteness
 * and parent use the resulting list, so doubled and trailing separators do not count, while "."
 * and ".." remain ordinary names. Returned views and component texts point into the caller's path,
 * which must outlive them.
 */
#include "windows_path_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace windows_path {
namespace {

using View = std::u16string_view;

constexpr View kVerbatim = u"\\\\?\\";
constexpr View kVerbatimShare = u"UNC\\";
constexpr std::size_t kMaxName = 255;
constexpr std::size_t kMaxPath = 260;

// Outside a verbatim path Windows also takes the slash as a separator.
bool is_separator(char16_t c, bool verbatim) { return c == u'\\' || (!verbatim && c == u'/'); }

bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

char16_t ascii_upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool starts_with_drive(View text) { return text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == u':'; }

// The text up to the next separator.
View next_part(View text, bool verbatim) {
  const auto end = std::find_if(text.begin(), text.end(), [&](char16_t c) { return is_separator(c, verbatim); });
  return text.substr(0, static_cast<std::size_t>(end - text.begin()));
}

// The text after part and the one separator that may follow it.
View after_part(View text, View part, bool verbatim) {
  View rest = text.substr(part.size());
  if (!rest.empty() && is_separator(rest.front(), verbatim)) rest.remove_prefix(1);
  return rest;
}

// length counts the characters of path that the prefix takes up; components resumes reading there.
struct ParsedPrefix {
  Prefix prefix;
  std::size_t length = 0;
};

ParsedPrefix parse_verbatim(View path) {
  const View rest = path.substr(kVerbatim.size());
  if (rest.starts_with(kVerbatimShare)) {
    const View tail = rest.substr(kVerbatimShare.size());
    const View server = next_part(tail, true);
    const View share = next_part(after_part(tail, server, true), true);
    // The views all point into path, so the distance to the end of share is the prefix length:
    // \\?\UNC\srv\pub\x gives 8 + 3 + 1 + 3 = 15. It also holds when share is empty.
    const std::size_t length = static_cast<std::size_t>(share.data() + share.size() - path.data());
    return ParsedPrefix{{PrefixKind::VerbatimShare, server, share}, length};
  }
  // The colon must end the path or be followed by a backslash. \\?\C:x is therefore no drive but a
  // plain verbatim name, C:x.
  if (starts_with_drive(rest) && (rest.size() == 2 || rest[2] == u'\\')) {
    return ParsedPrefix{{PrefixKind::VerbatimDrive, rest.substr(0, 1), {}}, kVerbatim.size() + 2};
  }
  const View name = next_part(rest, true);
  return ParsedPrefix{{PrefixKind::Verbatim, name, {}}, kVerbatim.size() + name.size()};
}

std::optional<ParsedPrefix> parse_prefix(View path) {
  if (path.starts_with(kVerbatim)) return parse_verbatim(path);
  if (path.size() >= 2 && is_separator(path[0], false) && is_separator(path[1], false)) {
    const View rest = path.substr(2);
    if (rest.size() >= 2 && rest[0] == u'.' && is_separator(rest[1], false)) {
      const View name = next_part(rest.substr(2), false);
      return ParsedPrefix{{PrefixKind::Device, name, {}}, 4 + name.size()};
    }
    const View server = next_part(rest, false);
    const View share = next_part(after_part(rest, server, false), false);
    // Without both names this is no share: components then reads \\srv as a root and the name srv,
    // which is_absolute refuses.
    if (server.empty() || share.empty()) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(share.data() + share.size() - path.data());
    return ParsedPrefix{{PrefixKind::Share, server, share}, length};
  }
  if (starts_with_drive(path)) return ParsedPrefix{{PrefixKind::Drive, path.substr(0, 1), {}}, 2};
  return std::nullopt;
}

bool is_verbatim(PrefixKind kind) {
  return kind == PrefixKind::Verbatim || kind == PrefixKind::VerbatimDrive || kind == PrefixKind::VerbatimShare;
}

// The kinds must match first, so C:\a and \\?\C:\a differ. Only drive letters ignore case; server,
// share and device names are compared exactly.
bool same_prefix(const Prefix& a, const Prefix& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == PrefixKind::Drive || a.kind == PrefixKind::VerbatimDrive) {
    return ascii_upper(a.first[0]) == ascii_upper(b.first[0]);
  }
  return a.first == b.first && a.second == b.second;
}

bool same_component(const Component& a, const Component& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ComponentKind::Prefix:
      return same_prefix(a.prefix, b.prefix);
    case ComponentKind::Root:
      return true;
    case ComponentKind::Name:
      return a.text == b.text;
  }
  return false;
}

bool is_valid_utf16(View text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right after it; the index then skips that one, which the
      // check above would refuse on its own.
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// A name that every Windows API reads as itself. Ending in neither a dot nor
// a space also rules out "." and "..".
bool is_plain_name(View name) {
  constexpr View kForbidden = u"<>:\"/\\|?*";
  if (name.empty() || name.size() > kMaxName || !is_valid_utf16(name)) return false;
  if (name.back() == u'.' || name.back() == u' ') return false;
  return std::none_of(name.begin(), name.end(),
                      [&](char16_t c) { return c < 32 || kForbidden.find(c) != View::npos; });
}

// Only text is folded to upper case, so ascii must already be in capitals to match.
bool equals_ascii_ignoring_case(View text, std::string_view ascii) {
  return text.size() == ascii.size() &&
         std::equal(text.begin(), text.end(), ascii.begin(),
                    [](char16_t c, char a) { return ascii_upper(c) == static_cast<char16_t>(a); });
}

// Windows maps these names to devices in any folder, with any extension.
bool is_reserved_device_name(View name) {
  static constexpr std::array<std::string_view, 22> kReserved = {
      "AUX",  "NUL",  "PRN",  "CON",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
      "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  const std::size_t dot = name.rfind(u'.');
  View stem = dot == View::npos || dot == 0 ? name : name.substr(0, dot);
  while (!stem.empty() && (stem.back() == u' ' || stem.back() == u'.')) stem.remove_suffix(1);
  if (stem.size() > 4) return false;
  return std::any_of(kReserved.begin(), kReserved.end(),
                     [&](std::string_view reserved) { return equals_ascii_ignoring_case(stem, reserved); });
}

bool can_drop_verbatim_prefix(View path) {
  // The count includes the four characters of the prefix, so a shortened path has at most 256.
  if (path.size() > kMaxPath) return false;
  const std::vector<Component> parts = components(path);
  // components puts a root after every verbatim drive, so once this check has passed, parts[1] and
  // begin() + 2 are valid.
  if (parts.empty() || parts[0].kind != ComponentKind::Prefix || parts[0].prefix.kind != PrefixKind::VerbatimDrive) {
    return false;
  }
  // Without its separator, \\?\C: would become C:, the current folder of C.
  if (parts[1].text.empty()) return false;
  // One unfit name keeps the prefix for the whole path. In \\?\C:\a/b the slash belongs to the
  // single name a/b; without the prefix it would split it in two.
  return std::all_of(parts.begin() + 2, parts.end(), [](const Component& part) {
    return is_plain_name(part.text) && !is_reserved_device_name(part.text);
  });
}

}  // namespace

std::vector<Component> components(View path) {
  std::vector<Component> parts;
  View rest = path;
  bool verbatim = false;
  if (const auto parsed = parse_prefix(path)) {
    parts.push_back({ComponentKind::Prefix, path.substr(0, parsed->length), parsed->prefix});
    rest = path.substr(parsed->length);
    verbatim = is_verbatim(parsed->prefix.kind);
    const bool has_separator = !rest.empty() && is_separator(rest.front(), verbatim);
    // Every prefix but a drive carries its root, written or not.
    if (has_separator || parsed->prefix.kind != PrefixKind::Drive) {
      // An implied root has an empty text, by which can_drop_verbatim_prefix tells it from a
      // written one.
      parts.push_back({ComponentKind::Root, rest.substr(0, has_separator ? 1 : 0), {}});
    }
    if (has_separator) rest.remove_prefix(1);
  } else if (!rest.empty() && is_separator(rest.front(), false)) {
    parts.push_back({ComponentKind::Root, rest.substr(0, 1), {}});
    rest.remove_prefix(1);
  }
  while (!rest.empty()) {
    const View name = next_part(rest, verbatim);
    // Doubled separators yield empty names, which are skipped: a\\b gives a and b.
    if (!name.empty()) parts.push_back({ComponentKind::Name, name, {}});
    rest = after_part(rest, name, verbatim);
  }
  return parts;
}

bool is_absolute(View path) {
  const std::vector<Component> parts = components(path);
  // Both parts are needed: C:a has a drive but no root, and \a a root but no drive, so each
  // depends on the current folder or drive.
  return parts.size() >= 2 && parts[0].kind == ComponentKind::Prefix && parts[1].kind == ComponentKind::Root;
}

bool paths_equal(View a, View b) {
  const std::vector<Component> left = components(a);
  const std::vector<Component> right = components(b);
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), same_component);
}

bool starts_with(View path, View base) {
  const std::vector<Component> whole = components(path);
  const std::vector<Component> head = components(base);
  // Whole components are compared, so C:\ab does not start with C:\a. The size test must come
  // first, because this form of std::equal does not check the end of whole. An empty base matches
  // every path.
  return head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin(), same_component);
}

std::optional<View> parent(View path) {
  const std::vector<Component> parts = components(path);
  // A path that ends in its prefix or root has no parent.
  if (parts.empty() || parts.back().kind != ComponentKind::Name) return std::nullopt;
  // A single relative name has an empty parent, not a missing one.
  if (parts.size() == 1) return path.substr(0, 0);
  const View& previous = parts[parts.size() - 2].text;
  return path.substr(0, static_cast<std::size_t>(previous.data() + previous.size() - path.data()));
}

View simplified_canonical_form(View full_canonical) {
  // \\?\C:\a becomes C:\a, a view into the same text; a path that fails the test comes back
  // unchanged.
  return can_drop_verbatim_prefix(full_canonical) ? full_canonical.substr(kVerbatim.size()) : full_canonical;
}

}  // namespace windows_path

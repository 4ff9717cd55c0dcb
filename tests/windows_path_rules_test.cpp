/*
 * Checks the rules for UTF-16 Windows paths: what is absolute, how a path splits into prefix, root
 * and names, and how paths compare, shorten to a parent and lose a verbatim prefix. Most tests
 * walk a table of inputs and expected results and name the failing path through one shared helper.
 * The simplified form runs as a parameterized suite instead, so each of its cases is a test with a
 * name.
 */
#include "windows_path_rules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

using windows_path::ComponentKind;
using windows_path::PrefixKind;

// Readable failure messages for UTF-16 paths (ASCII shown, the rest escaped).
std::string shown(std::u16string_view path) {
  std::string text;
  for (const char16_t c : path) {
    if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      // A unit has at most four hex digits, so the text takes six characters and the terminator.
      // An unpaired D800 appears as <D800>.
      char escape[8];
      std::snprintf(escape, sizeof escape, "<%04X>", static_cast<unsigned>(c));
      text += escape;
    }
  }
  return text;
}

struct AbsoluteCase {
  std::u16string path;
  bool absolute;
};

TEST(WindowsPathRules, Absolute) {
  const AbsoluteCase cases[] = {
      {u"C:\\x", true},          {u"\\\\?\\C:\\x", true},     {u"C:/x", true},
      {u"C:\\", true},           {u"\\\\server\\share", true}, {u"//server/share/x", true},
      {u"\\\\?\\UNC\\s\\sh\\x", true}, {u"\\\\?\\Volume{1}\\x", true}, {u"\\\\.\\COM1", true},
      {u"C:x", false},           {u"C:", false},              {u"\\x", false},
      {u"x", false},             {u"", false},                {u"\\\\server", false},
      {u"\\\\server\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_path::is_absolute(c.path), c.absolute) << shown(c.path);
}

// first and second are the drive letter, or the server and share, or the single name of the other
// prefixes, with second left empty. names counts the parts after prefix and root.
struct PrefixCase {
  std::u16string path;
  PrefixKind kind;
  std::u16string first;
  std::u16string second;
  std::size_t names;
};

TEST(WindowsPathRules, PrefixKinds) {
  const PrefixCase cases[] = {
      {u"c:\\a", PrefixKind::Drive, u"c", u"", 1},
      {u"\\\\srv\\shr\\a\\b", PrefixKind::Share, u"srv", u"shr", 2},
      {u"/\\srv/shr", PrefixKind::Share, u"srv", u"shr", 0},
      {u"\\\\?\\C:\\a", PrefixKind::VerbatimDrive, u"C", u"", 1},
      {u"\\\\?\\UNC\\srv\\shr\\a", PrefixKind::VerbatimShare, u"srv", u"shr", 1},
      // Only an exact drive counts after the verbatim prefix.
      {u"\\\\?\\C:x\\a", PrefixKind::Verbatim, u"C:x", u"", 1},
      // The slash is a plain character in a verbatim path.
      {u"\\\\?\\C:\\a/b", PrefixKind::VerbatimDrive, u"C", u"", 1},
      {u"\\\\.\\pipe\\x", PrefixKind::Device, u"pipe", u"", 1},
      // A verbatim prefix must be written with backslashes.
      {u"//?/C:/x", PrefixKind::Share, u"?", u"C:", 1},
  };
  for (const auto& c : cases) {
    const auto parts = windows_path::components(c.path);
    // Stops the test before parts[0] and parts[1] are read, and keeps the unsigned size() - 2
    // below from wrapping.
    ASSERT_GE(parts.size(), 2u) << shown(c.path);
    ASSERT_EQ(parts[0].kind, ComponentKind::Prefix) << shown(c.path);
    EXPECT_EQ(parts[0].prefix.kind, c.kind) << shown(c.path);
    EXPECT_EQ(parts[0].prefix.first, c.first) << shown(c.path);
    EXPECT_EQ(parts[0].prefix.second, c.second) << shown(c.path);
    // A share has a root even when no separator follows it: /\srv/shr gives a prefix, a root and
    // no names.
    EXPECT_EQ(parts[1].kind, ComponentKind::Root) << shown(c.path);
    EXPECT_EQ(parts.size() - 2, c.names) << shown(c.path);
  }
}

// Used for equality and for starts_with, where b is the leading path looked for in a.
struct PairCase {
  std::u16string a;
  std::u16string b;
  bool result;
};

// Only the drive letter ignores case; servers, shares and names do not. Repeated and trailing
// separators do not count, and a slash equals a backslash except in a verbatim path. Paths with
// different kinds of prefix differ even when the rest matches.
TEST(WindowsPathRules, Equality) {
  const PairCase cases[] = {
      {u"C:\\a\\b", u"c:\\a\\b\\", true},
      {u"C:\\a\\b", u"C:\\A\\b", false},
      {u"\\\\?\\C:\\a", u"C:\\a", false},
      {u"\\\\?\\c:\\a", u"\\\\?\\C:\\a\\", true},
      {u"C:\\a//b", u"C:\\a\\b", true},
      {u"C:\\a/b", u"C:\\a\\b", true},
      {u"\\\\?\\C:\\a/b", u"\\\\?\\C:\\a\\b", false},
      {u"\\\\?\\C:\\a\\\\b", u"\\\\?\\C:\\a\\b", true},
      {u"//srv/shr/x", u"\\\\srv\\shr\\x", true},
      {u"\\\\Srv\\shr", u"\\\\srv\\shr", false},
      {u"\\\\?\\UNC\\srv\\shr\\x", u"\\\\srv\\shr\\x", false},
      {u"C:a", u"C:\\a", false},
      {u"\\a", u"a", false},
      {u"", u"", true},
      {u"C:\\\xD800", u"C:\\\xD800", true},
      {u"C:\\\xD800", u"C:\\\xDC00", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_path::paths_equal(c.a, c.b), c.result) << shown(c.a) << " vs " << shown(c.b);
    // Equality must hold in both directions, so each pair is also tried swapped.
    EXPECT_EQ(windows_path::paths_equal(c.b, c.a), c.result) << shown(c.b) << " vs " << shown(c.a);
  }
}

// Whole components are compared, not characters: C:\database does not start with C:\data. A path
// starts with itself, and a bare C: matches a path that has a root after the drive.
TEST(WindowsPathRules, StartsWith) {
  const PairCase cases[] = {
      {u"C:\\data\\x", u"C:\\data", true},
      {u"C:\\data\\x\\y", u"c:\\data\\", true},
      {u"C:\\data", u"C:\\data", true},
      {u"C:\\database", u"C:\\data", false},
      {u"C:\\data", u"C:\\data\\x", false},
      {u"C:\\Data\\x", u"C:\\data", false},
      {u"\\\\?\\C:\\data\\x", u"C:\\data", false},
      {u"C:\\data\\x", u"C:", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_path::starts_with(c.a, c.b), c.result) << shown(c.a) << " starts with " << shown(c.b);
  }
}

struct ParentCase {
  std::u16string path;
  std::optional<std::u16string> parent;
};

TEST(WindowsPathRules, Parent) {
  const ParentCase cases[] = {
      {u"C:\\a\\b", u"C:\\a"},
      {u"C:\\a\\\\b\\\\", u"C:\\a"},
      {u"C:\\a", u"C:\\"},
      {u"C:a", u"C:"},
      {u"\\\\?\\C:\\a\\", u"\\\\?\\C:\\"},
      {u"\\\\srv\\shr\\a", u"\\\\srv\\shr\\"},
      {u"a\\b", u"a"},
      {u"a", u""},
      {u"C:\\", std::nullopt},
      {u"C:", std::nullopt},
      {u"\\\\srv\\shr", std::nullopt},
      {u"\\\\?\\C:\\", std::nullopt},
      {u"\\", std::nullopt},
      {u"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parent = windows_path::parent(c.path);
    // Must hold before both optionals are read below; when neither has a value there is nothing
    // more to compare.
    ASSERT_EQ(parent.has_value(), c.parent.has_value()) << shown(c.path);
    if (parent) {
      EXPECT_EQ(*parent, *c.parent) << shown(c.path);
    }
  }
}

// The expected text is not stored: it is full without its prefix, or full unchanged.
struct SimplifiedCase {
  const char* name;
  std::u16string full;
  bool drops_prefix;
};

class SimplifiedFormTest : public testing::TestWithParam<SimplifiedCase> {};

TEST_P(SimplifiedFormTest, DropsVerbatimPrefixOnlyWhenSafe) {
  const std::u16string& full = GetParam().full;
  // Skips the four units of \\?\, so \\?\C:\Data\x must become C:\Data\x. The view points into the
  // test's parameter, which outlives it.
  const std::u16string_view expected = GetParam().drops_prefix ? std::u16string_view(full).substr(4) : full;
  EXPECT_EQ(windows_path::simplified_canonical_form(full), expected) << shown(full);
}

const std::u16string kDrive = u"\\\\?\\C:\\";  // 7 units

// The prefix stays wherever the plain form could mean something else: reserved device names,
// trailing dots or spaces, dot components, a slash inside a name. A reserved name counts with an
// extension (con.txt) but not as part of a longer stem (console, lpt10). The length limit includes
// the prefix: 7 + 253 = 260 units is accepted, 7 + 2 + 252 = 261 is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimplifiedFormTest,
    testing::Values(
        SimplifiedCase{"ordinary_folder", kDrive + u"Data\\x", true},
        SimplifiedCase{"drive_root", kDrive, true},
        SimplifiedCase{"valid_surrogate_pair", kDrive + u"\xD83D\xDE00", true},
        SimplifiedCase{"long_stem_not_reserved", kDrive + u"console\\lpt10", true},
        SimplifiedCase{"reserved_with_extension", kDrive + u"con.txt", false},
        SimplifiedCase{"reserved", kDrive + u"a\\aux", false},
        SimplifiedCase{"reserved_any_case", kDrive + u"Com9.log", false},
        SimplifiedCase{"reserved_stem_trimmed", kDrive + u"nul .txt", false},
        SimplifiedCase{"trailing_dot", kDrive + u"name.", false},
        SimplifiedCase{"trailing_space", kDrive + u"name ", false},
        SimplifiedCase{"dot_dot", kDrive + u"a\\..", false},
        SimplifiedCase{"dot", kDrive + u"a\\.\\b", false},
        SimplifiedCase{"forbidden_character", kDrive + u"a<b", false},
        SimplifiedCase{"slash_in_verbatim_name", kDrive + u"a/b", false},
        SimplifiedCase{"control_character", kDrive + u"a\x1F", false},
        SimplifiedCase{"unpaired_surrogate", kDrive + u"a\xD800", false},
        SimplifiedCase{"length_260", kDrive + std::u16string(253, u'a'), true},
        SimplifiedCase{"length_261", kDrive + u"a\\" + std::u16string(252, u'a'), false},
        SimplifiedCase{"network_share", u"\\\\?\\UNC\\srv\\shr\\x", false},
        SimplifiedCase{"volume_name", u"\\\\?\\Volume{1}\\x", false},
        SimplifiedCase{"device", u"\\\\.\\C:\\x", false},
        SimplifiedCase{"drive_without_root", u"\\\\?\\C:", false},
        SimplifiedCase{"plain_drive_path", u"C:\\x", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

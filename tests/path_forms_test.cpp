/*
 * Checks the path helpers first against real files and links in a temporary folder, then on plain
 * strings whose paths need not exist. Existence and canonical form follow links and depend on what
 * is on disk. Absoluteness, equality, prefix and parent are judged from the text alone, by whole
 * components: repeated or trailing slashes make no difference, while dots, case and single bytes
 * do.
 */
#include "platform/path_forms.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// real/ with a file, links to both, a dangling link and a link loop.
class PathFormsTree : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "real");
    std::ofstream(dir_ / "real" / "file") << "x";
    fs::create_directory_symlink(dir_ / "real", dir_ / "dirlink");
    fs::create_symlink(dir_ / "real" / "file", dir_ / "filelink");
    fs::create_symlink(dir_ / "missing", dir_ / "dangling");
    // A link to itself. Creating it succeeds because the target is not resolved; following it
    // later gives ELOOP.
    fs::create_symlink(dir_ / "loop", dir_ / "loop");
  }

  // Joined as text, so "real//" reaches the helpers with both slashes.
  fs::path at(const std::string& relative) const { return dir_.path().native() + "/" + relative; }

  // Canonical results are compared with paths built on this folder, so its own path must already
  // be free of links.
  TempDir dir_;
};

TEST_F(PathFormsTree, ExistenceFollowsLinks) {
  struct Case {
    std::string path;
    bool directory;
    bool file;
  };
  // No row is true for both. A dangling link, a loop and a path that runs through a file answer
  // false to both questions instead of raising an error.
  const Case cases[] = {
      {"real", true, false},         {"real/", true, false},          {"dirlink", true, false},
      {"dirlink/", true, false},     {"real/file", false, true},      {"filelink", false, true},
      {"dangling", false, false},    {"missing", false, false},       {"loop", false, false},
      {"real/file/sub", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_existing_directory(at(c.path)), c.directory) << c.path;
    EXPECT_EQ(platform::is_existing_file(at(c.path)), c.file) << c.path;
  }
  // Tested apart from the table, because at("") would name the temporary folder itself, which
  // exists.
  EXPECT_FALSE(platform::is_existing_directory(""));
  EXPECT_FALSE(platform::is_existing_file(""));
}

TEST_F(PathFormsTree, CanonicalFormResolvesLinksAndDots) {
  struct Case {
    std::string path;
    std::string canonical;
  };
  // The last row in steps: real/. is real, .. goes back to the top, dirlink leads to real, and the
  // final dot changes nothing.
  const Case cases[] = {
      {"real", "real"},          {"real//", "real"},        {"dirlink", "real"},
      {"dirlink/file", "real/file"}, {"filelink", "real/file"}, {"real/./../dirlink/.", "real"},
  };
  for (const auto& c : cases) {
    const auto full = platform::full_canonical_form(at(c.path));
    ASSERT_TRUE(full.has_value()) << c.path << ": " << full.error().message();
    EXPECT_EQ(*full, at(c.canonical)) << c.path;
    // The simplified form must equal the full one here, with no shortening of its own.
    EXPECT_EQ(platform::simplified_canonical_form(at(c.path)), full) << c.path;
  }
}

TEST_F(PathFormsTree, CanonicalFormFailsWithTheCause) {
  struct Case {
    std::string path;
    int error;
  };
  // "dangling" reports ENOENT for its absent target although the link exists; "real/file/sub"
  // gives ENOTDIR because a file stands where a folder is needed.
  const Case cases[] = {{"missing", ENOENT}, {"dangling", ENOENT}, {"loop", ELOOP}, {"real/file/sub", ENOTDIR}};
  for (const auto& c : cases) {
    const auto full = platform::full_canonical_form(at(c.path));
    ASSERT_FALSE(full.has_value()) << c.path;
    // Equality of error codes covers the category too, so the right number in another category
    // would fail.
    EXPECT_EQ(full.error(), std::error_code(c.error, std::system_category())) << c.path;
    EXPECT_FALSE(platform::simplified_canonical_form(at(c.path)).has_value()) << c.path;
  }
  EXPECT_FALSE(platform::full_canonical_form("").has_value());
}

TEST(PathForms, Absolute) {
  EXPECT_TRUE(platform::is_absolute_path("/"));
  EXPECT_TRUE(platform::is_absolute_path("//a"));
  EXPECT_FALSE(platform::is_absolute_path("a/b"));
  EXPECT_FALSE(platform::is_absolute_path("./a"));
  EXPECT_FALSE(platform::is_absolute_path(""));
}

// For the prefix test the order matters: a is the path and b the prefix.
struct PairCase {
  std::string a;
  std::string b;
  bool result;
};

TEST(PathForms, EqualityComparesComponentsExactly) {
  // The \xFF and \xFE rows differ in one byte that is not valid UTF-8, so a comparison that
  // replaced such bytes would wrongly call them equal.
  const PairCase cases[] = {
      {"/a/b", "/a//b/", true},  {"//a", "/a", true},       {"/a/b", "/a/bc", false}, {"/a/b", "/A/b", false},
      {"/a/./b", "/a/b", false}, {"a", "/a", false},        {"/a\xFF", "/a\xFF", true}, {"/a\xFF", "/a\xFE", false},
      {"/", "//", true},         {"", "", true},            {"", "/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::paths_equal(c.a, c.b), c.result) << c.a << " vs " << c.b;
    // Swapped, since equality must not depend on the order of its arguments.
    EXPECT_EQ(platform::paths_equal(c.b, c.a), c.result) << c.b << " vs " << c.a;
  }
}

TEST(PathForms, StartsWithWholeComponents) {
  // "/a/bc" begins with the characters of "/a/b", but its second component is bc and not b, so it
  // does not match. A path starts with itself.
  const PairCase cases[] = {
      {"/a/b/c", "/a/b", true}, {"/a/b/c", "/a/b/", true}, {"/a/b", "/a/b", true}, {"/a/b", "/", true},
      {"/a/bc", "/a/b", false}, {"/a/b", "/a/b/c", false}, {"/a/B/c", "/a/b", false}, {"a/b", "/a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::path_starts_with(c.a, c.b), c.result) << c.a << " starts with " << c.b;
  }
}

TEST(PathForms, Parent) {
  // An empty parent and no parent are different answers: "a" has the parent "", while the root and
  // the empty path have none.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/a/b", "/a"}, {"/a//b//", "/a"}, {"/a", "/"}, {"//a", "/"}, {"a/b", "a"}, {"a", ""},
      {"/", std::nullopt}, {"//", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    const auto parent = platform::parent_path(path);
    ASSERT_EQ(parent.has_value(), expected.has_value()) << path;
    if (parent) {
      EXPECT_EQ(parent->native(), *expected) << path;
    }
  }
}

}  // namespace

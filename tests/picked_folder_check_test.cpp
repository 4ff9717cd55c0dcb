#include "picked_folder_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

// Found by argument lookup, so failures show the reply rather than its bytes.
static void PrintTo(const PickerReply& reply, std::ostream* out) {
  *out << status_text(reply.status);
  if (!reply.path.empty()) *out << " " << testing::PrintToString(reply.path);
}

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kRunLimit{30};

const fs::path kChild = fs::path(TEST_HELPERS_DIR) / "picked_folder_child";
const std::string kBadName = "bad\xFF";  // not UTF-8

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class PickedFolderTree : public testing::Test {
 protected:
  // plain/sub, a file, link -> target (with target/inner), a dangling link,
  // and a folder whose name is not UTF-8.
  void SetUp() override {
    fs::create_directories(dir_ / "plain" / "sub");
    std::ofstream(dir_ / "file") << "x";
    fs::create_directories(dir_ / "target" / "inner");
    fs::create_directory_symlink(dir_ / "target", dir_ / "link");
    fs::create_symlink(dir_ / "removed", dir_ / "dangling");
    fs::create_directory(dir_ / kBadName);
  }

  // Joined as text, so that dots and slashes reach the check as written.
  std::string at(const std::string& relative) const { return dir_.path().native() + "/" + relative; }

  TempDir dir_;
};

struct TreeCase {
  std::string given;          // below the tree
  PickerStatus status;
  std::string selected = {};  // below the tree, for Selected
};

TEST_F(PickedFolderTree, RepliesForEachKindOfFolder) {
  const TreeCase cases[] = {
      {"plain", PickerStatus::Selected, "plain"},
      {"plain/", PickerStatus::Selected, "plain"},
      {"plain//", PickerStatus::Selected, "plain"},
      {"plain/.", PickerStatus::Selected, "plain"},
      {"plain/sub/..", PickerStatus::Selected, "plain"},
      {"plain/./sub/", PickerStatus::Selected, "plain/sub"},
      {"target/inner", PickerStatus::Selected, "target/inner"},
      // A link, or anything reached through one, even to an ordinary folder.
      {"link", PickerStatus::Denied},
      {"link/", PickerStatus::Denied},
      {"link//", PickerStatus::Denied},
      {"link/.", PickerStatus::Denied},
      {"link/inner", PickerStatus::Denied},
      {"link/inner/..", PickerStatus::Denied},
      {"link/../plain", PickerStatus::Denied},
      {"dangling", PickerStatus::Denied},
      {"removed", PickerStatus::Denied},  // gone between the choice and the check
      {"file", PickerStatus::Denied},
      {"file/", PickerStatus::Denied},
      // Only the canonical path has to be UTF-8.
      {kBadName, PickerStatus::Error},
      {kBadName + "/", PickerStatus::Error},
      {kBadName + "/../plain", PickerStatus::Selected, "plain"},
  };
  for (const auto& c : cases) {
    const std::size_t before = open_descriptors();
    const PickerReply expected{c.status, c.status == PickerStatus::Selected ? at(c.selected) : ""};
    EXPECT_EQ(check_picked_path(at(c.given)), expected) << c.given;
    EXPECT_EQ(open_descriptors(), before) << c.given;
  }
}

TEST(PickedFolder, PathsWithoutARootAreDenied) {
  for (const char* given : {"", ".", "./", "./."}) {
    EXPECT_EQ(check_picked_path(given), PickerReply::denied()) << given;
  }
}

TEST(PickedFolder, RootIsCheckedLikeAnyFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may create entries in /";
  for (const char* given : {"/", "//", "/.", "/.."}) {
    EXPECT_EQ(check_picked_path(given), PickerReply::selected("/")) << given;
  }
}

TEST(PickedFolder, ReparsePointIsTheEntryItself) {
  TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_FALSE(is_reparse_point(dir / "real"));
  EXPECT_TRUE(is_reparse_point(dir / "link"));
  EXPECT_TRUE(is_reparse_point(dir.path().native() + "/link/"));
  EXPECT_FALSE(is_reparse_point(dir.path().native() + "/link/."));
  EXPECT_TRUE(is_reparse_point(dir / "missing"));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Access is decided by the user's rights, which root bypasses: the check runs
// in a child that drops to uid and gid 65534 first.
class PickedFolderAsNobody : public testing::Test {
 protected:
  void SetUp() override { fs::permissions(dir_.path(), fs::perms(0755)); }

  void TearDown() override {
    for (const auto& folder : made_) fs::permissions(folder, fs::perms::owner_all);
  }

  fs::path make_folder(const fs::path& relative, fs::perms mode) {
    const fs::path folder = dir_ / relative;
    fs::create_directory(folder);
    if (::geteuid() == 0 && ::chown(folder.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown " << folder;
    made_.push_back(folder);
    fs::permissions(folder, mode);
    return folder;
  }

  TempDir dir_;
  std::vector<fs::path> made_;
};

TEST_F(PickedFolderAsNobody, NeedsListAndCreateAccess) {
  struct Case {
    std::string name;
    fs::perms mode;
    bool selected;
  };
  const Case cases[] = {
      {"full", fs::perms(0700), true},
      {"read-only", fs::perms(0500), false},
      {"unlistable", fs::perms(0300), false},
      {"unsearchable", fs::perms(0600), false},
  };
  std::vector<std::string> arguments{"as-nobody"};
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    arguments.push_back(make_folder(c.name, c.mode).native());
    expected.push_back(c.selected ? "selected " + arguments.back() : "denied");
  }
  // An entry whose own attributes cannot be read counts as a reparse point.
  make_folder("closed", fs::perms(0777));
  arguments.push_back(make_folder("closed/inside", fs::perms(0777)).native());
  fs::permissions(dir_ / "closed", fs::perms(0600));
  expected.push_back("denied");

  arguments.insert(arguments.begin(), kChild);
  const auto run = run_program({.argv = arguments, .environment = std::vector<std::string>{}}, kRunLimit);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  auto lines = lines_of(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front(), "euid:0");
  lines.erase(lines.begin());
  EXPECT_EQ(lines, expected);
}

// The mount lives only in the child's private mount namespace, so it ends
// with the child.
TEST(PickedFolder, ReadOnlyFileSystemIsDeniedAndMountPointsAreNot) {
  TempDir dir;
  const fs::path folder = dir / "mounted";
  fs::create_directory(folder);
  const auto run = run_program(
      {.argv = {kChild, "read-only-bind", folder.native()}, .environment = std::vector<std::string>{}}, kRunLimit);
  if (run.out.starts_with("skip:")) GTEST_SKIP() << run.out;
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "selected " + folder.native() + "\ndenied\n");

  const std::string table = read_file("/proc/self/mountinfo");
  EXPECT_EQ(table.find(folder.native()), std::string::npos) << "a mount was left behind";
  EXPECT_EQ(check_picked_path(folder), PickerReply::selected(folder.native()));
}

}  // namespace

/*
 * Checks that create_private_directories gives the levels it adds mode 0700, leaves an existing
 * one as it was, and fails when a file stands in the path.
 */
#include "platform/private_directory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  // st_mode also holds the file type; the mask keeps only the permission, set-id and sticky bits.
  return status.st_mode & 07777;
}

TEST(PrivateDirectoryTest, MissingParentsAreCreatedForTheOwnerAlone) {
  TempDir dir;
  fs::create_directory(dir / "kept");
  ::chmod((dir / "kept").c_str(), 0755);
  // Of the four levels below the temporary directory only "kept" exists, so three have to be made.
  const fs::path state = dir / "kept/a/b/state";
  ASSERT_TRUE(platform::create_private_directories(state));
  for (const fs::path& made : {dir / "kept/a", dir / "kept/a/b", state}) EXPECT_EQ(mode_of(made), 0700u) << made;
  EXPECT_EQ(mode_of(dir / "kept"), 0755u);
  EXPECT_TRUE(platform::create_private_directories(state));
  EXPECT_TRUE(platform::create_private_directories(state.string() + "/"));
}

TEST(PrivateDirectoryTest, FileOnTheWayFails) {
  TempDir dir;
  std::ofstream(dir / "file") << "x";
  EXPECT_FALSE(platform::create_private_directories(dir / "file"));
  EXPECT_FALSE(platform::create_private_directories(dir / "file/state"));
}

}  // namespace

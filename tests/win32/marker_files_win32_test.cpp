// Marker files on a real C:\ folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/marker_files.h"
#include "platform/win32/unique_handle.h"
#include "support/win32_test_support.h"

namespace {

using platform::MarkerState;

// A second write must fail with file_exists and leave the first bytes alone. The content is read
// both by read_file and by read_marker, so a shared slip in writing and reading markers cannot
// hide.
TEST(Win32MarkerFiles, WrittenOnceWithExactlyItsBytes) {
  const TempDir temp;
  ASSERT_TRUE(platform::write_marker(temp / "go", "assigned-v1").has_value());
  EXPECT_EQ(read_file(temp / "go"), "assigned-v1");
  EXPECT_EQ(platform::read_marker(temp / "go"), "assigned-v1");
  const auto again = platform::write_marker(temp / "go", "other");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), std::errc::file_exists);
  EXPECT_EQ(read_file(temp / "go"), "assigned-v1");
}

// A directory that holds the name counts as taken: the write fails and the directory stays. The
// kind of error is left open.
TEST(Win32MarkerFiles, NameTakenByADirectoryIsNotWritten) {
  const TempDir temp;
  std::filesystem::create_directory(temp / "done");
  EXPECT_FALSE(platform::write_marker(temp / "done", "owned-empty-v1").has_value());
  EXPECT_TRUE(std::filesystem::is_directory(temp / "done"));
}

TEST(Win32MarkerFiles, PresenceOfWhatIsThere) {
  const TempDir temp;
  // Empty on purpose: presence must not depend on content.
  write_file(temp / "file", "");
  std::filesystem::create_directory(temp / "folder");
  struct Case {
    const char* name;
    std::filesystem::path path;
    MarkerState expected;
  };
  // Windows has separate errors for a missing last name and for a missing folder on the way. Both
  // must come out as absent, not as a failed test.
  for (const Case& c :
       {Case{"file", temp / "file", MarkerState::present}, Case{"folder", temp / "folder", MarkerState::present},
        Case{"missing", temp / "missing", MarkerState::absent},
        Case{"missing folder on the way", temp / "nowhere" / "stop", MarkerState::absent}}) {
    SCOPED_TRACE(c.name);
    const auto state = platform::test_marker(c.path);
    ASSERT_TRUE(state.has_value()) << state.error().message();
    EXPECT_EQ(*state, c.expected);
  }
}

TEST(Win32MarkerFiles, FileHeldOpenWithoutSharingIsPresent) {
  const TempDir temp;
  // Share mode 0 refuses other opens for reading or writing while the handle lives, and the marker
  // must still count as present. Declared after temp, the handle closes before the folder goes.
  const platform::win32::UniqueHandle held(::CreateFileW((temp / "stop").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.valid());
  EXPECT_EQ(platform::test_marker(temp / "stop"), MarkerState::present);
}

}  // namespace

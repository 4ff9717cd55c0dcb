/*
 * Lays out files, directories and symbolic links in a temporary directory and checks what
 * test_marker and write_marker make of a name. test_marker judges the name itself without
 * following a link: something there is present, a name that cannot be reached because a directory
 * is missing is absent, and a search refused for lack of permission is an error. write_marker
 * creates a new file and refuses a name that is already taken.
 */
#include "platform/marker_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::MarkerState;

struct NameCase {
  const char* name;
  std::function<fs::path(const fs::path& dir)> make;  // lays out the case, returns the path to test
  MarkerState expected;
};

void PrintTo(const NameCase& name, std::ostream* out) { *out << name.name; }

class MarkerTest : public testing::TestWithParam<NameCase> {
 protected:
  // Googletest builds a new fixture for each case, so what one case leaves at "stop" is not there
  // for the next.
  TempDir dir_;
};

TEST_P(MarkerTest, TellsWhatStandsAtTheName) {
  const fs::path path = GetParam().make(dir_.path());
  const auto state = platform::test_marker(path);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(*state, GetParam().expected);
}

// A missing component gives ENOENT and a plain file used as a directory gives ENOTDIR; both mean
// that nothing stands at the name. Following the broken links further down would give the same
// errors, or ELOOP for the loop, so those cases pass only if the link itself is examined. The
// unreadable file is present because looking up a name takes search permission on the directories,
// not read permission on the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerTest,
    testing::Values(NameCase{"Missing", [](const fs::path& d) { return d / "stop"; }, MarkerState::absent},
                    NameCase{"MissingDirectoryOnTheWay", [](const fs::path& d) { return d / "gone" / "stop"; },
                             MarkerState::absent},
                    NameCase{"FileOnTheWay",
                             [](const fs::path& d) {
                               write_file(d / "file", "");
                               return d / "file" / "stop";
                             },
                             MarkerState::absent},
                    NameCase{"EmptyFile",
                             [](const fs::path& d) {
                               write_file(d / "stop", "");
                               return d / "stop";
                             },
                             MarkerState::present},
                    NameCase{"UnreadableFile",
                             [](const fs::path& d) {
                               write_file(d / "stop", "x");
                               fs::permissions(d / "stop", fs::perms::none);
                               return d / "stop";
                             },
                             MarkerState::present},
                    NameCase{"Directory",
                             [](const fs::path& d) {
                               fs::create_directory(d / "stop");
                               return d / "stop";
                             },
                             MarkerState::present},
                    NameCase{"LinkToAFile",
                             [](const fs::path& d) {
                               write_file(d / "real", "");
                               fs::create_symlink(d / "real", d / "stop");
                               return d / "stop";
                             },
                             MarkerState::present},
                    NameCase{"DanglingLink",
                             [](const fs::path& d) {
                               fs::create_symlink(d / "nowhere", d / "stop");
                               return d / "stop";
                             },
                             MarkerState::present},
                    NameCase{"LinkThroughAFile",
                             [](const fs::path& d) {
                               write_file(d / "file", "");
                               fs::create_symlink(d / "file" / "x", d / "stop");
                               return d / "stop";
                             },
                             MarkerState::present},
                    NameCase{"LinkLoop",
                             [](const fs::path& d) {
                               fs::create_symlink(d / "stop", d / "stop");
                               return d / "stop";
                             },
                             MarkerState::present}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused search is neither present nor absent. Root searches everywhere,
// so a forked copy gives up its privileges first.
TEST(MarkerTestError, RefusedSearchIsAnError) {
  TempDir dir;
  fs::create_directory(dir / "locked");
  // Opens the outer directory to the unprivileged user, so that the refusal comes from "locked"
  // and not from the temporary directory itself.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir / "locked", fs::perms::none);
  const fs::path path = dir / "locked" / "stop";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child has to leave through _exit, or it would go on to run the remaining tests as a second
  // process.
  if (child == 0) {
    // The group goes first: after setuid the process would no longer have the right to change it.
    // Exit code 3 tells a failed drop from a wrong answer, which is 1. A user other than root
    // skips this, as mode 0 already shuts it out.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const auto state = platform::test_marker(path);
    ::_exit(!state && state.error() == std::errc::permission_denied ? 0 : 1);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Restored before the assertions, which may return early: without root's privileges a recursive
  // removal cannot open a directory of mode 0.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status)) << "the probe did not end";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WriteMarker, CreatesTheFileWithExactlyItsBytes) {
  TempDir dir;
  ASSERT_TRUE(platform::write_marker(dir / "done", "owned-empty-v1"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "done")));
  // An exact comparison, so a line feed added at the end would fail.
  EXPECT_EQ(read_file(dir / "done"), "owned-empty-v1");
}

struct ExistingCase {
  const char* name;
  std::function<void(const fs::path& dir)> make;  // something at dir/"go"
};

void PrintTo(const ExistingCase& existing, std::ostream* out) { *out << existing.name; }

class WriteMarkerRefuses : public testing::TestWithParam<ExistingCase> {};

// Nothing at the name is replaced or written through.
TEST_P(WriteMarkerRefuses, AnythingAlreadyAtTheName) {
  TempDir dir;
  // Written before make runs, since LinkToAFile points at it; its content later shows whether a
  // write went through the link.
  write_file(dir / "real", "earlier");
  GetParam().make(dir.path());
  // The type of the entry itself, not of a link's target, so a link replaced by a regular file
  // shows as a change.
  const auto before = fs::symlink_status(dir / "go").type();
  const auto written = platform::write_marker(dir / "go", "assigned-v1");
  ASSERT_FALSE(written);
  // Expected for the dangling link too, where a check that follows links would report nothing at
  // the name.
  EXPECT_EQ(written.error(), std::errc::file_exists);
  EXPECT_EQ(fs::symlink_status(dir / "go").type(), before);
  EXPECT_EQ(read_file(dir / "real"), "earlier");
  // Creating a file through the dangling link would leave it here.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteMarkerRefuses,
    testing::Values(ExistingCase{"File", [](const fs::path& d) { write_file(d / "go", ""); }},
                    ExistingCase{"Directory", [](const fs::path& d) { fs::create_directory(d / "go"); }},
                    ExistingCase{"LinkToAFile", [](const fs::path& d) { fs::create_symlink(d / "real", d / "go"); }},
                    ExistingCase{"DanglingLink",
                                 [](const fs::path& d) { fs::create_symlink(d / "nowhere", d / "go"); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

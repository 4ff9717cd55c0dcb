// The job object around real processes: termination with 130, the kill on
// release, a grandchild started inside the job, and the count.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/owned_job.h"
#include "platform/process.h"
#include "platform/win32/unique_handle.h"
#include "support/win32_test_support.h"

namespace {

using namespace std::chrono_literals;
using platform::win32::UniqueHandle;

// Started with contained set to false, so that each test puts the child into a job itself. It
// throws because gtest's ASSERT macros need a void function; gtest reports the exception as a
// failure.
platform::ChildProcess start_target(std::vector<std::string> arguments) {
  auto child = platform::start_process({.program = helper_exe("win32_target"),
                                        .arguments = std::move(arguments),
                                        .environment = {},
                                        .streams = platform::StandardStreams::Inherit,
                                        .contained = false});
  if (!child) throw std::runtime_error("cannot start the target: " + child.error().message());
  return std::move(*child);
}

// The process's exit code once it has ended within the time-out.
std::optional<DWORD> wait_for_end(HANDLE process, std::chrono::milliseconds timeout) {
  // A time-out and a failed wait both give nullopt. The code is read only after the end, since a
  // running process would report STILL_ACTIVE (259) as if it were its exit code.
  if (::WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return code;
}

// SYNCHRONIZE is for the wait, the query right for the exit code. Holding the handle keeps the
// code readable after the process has ended.
UniqueHandle open_process(DWORD id) {
  return UniqueHandle(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
}

// A contained target whose own child starts once the job holds the target.
struct TreeInJob {
  // The order of these members matters: the paths in temp are passed to target, and job is made
  // from target. Destruction runs backwards, so the job is released before target and temp.
  TempDir temp;
  platform::ChildProcess target;
  platform::OwnedJob job;
  UniqueHandle grandchild;

  TreeInJob()
      : target(start_target({"spawn", (temp / "go").string(), (temp / "pid").string(), "0"})), job(contain(target)) {
    // Written only after the initializer list has put the target into the job. A grandchild
    // started earlier could land outside it.
    write_file(temp / "go", "");
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(10ms)) {
      const std::string id = read_file(temp / "pid");
      // An empty text means that the id is not written yet, so the loop tries again, every 10 ms
      // for up to 10 s.
      if (!id.empty()) {
        grandchild = open_process(static_cast<DWORD>(std::stoul(id)));
        break;
      }
    }
    // Reached with no handle after a time-out or a failed open. The throw destroys the finished
    // members, the job among them.
    if (!grandchild.valid()) throw std::runtime_error("the grandchild did not start");
  }

  // Static because it runs in the initializer list, before the object is complete; it uses only
  // its argument.
  static platform::OwnedJob contain(platform::ChildProcess& child) {
    auto job = platform::contain_in_job(child);
    if (!job) throw std::runtime_error(job.error());
    return std::move(*job);
  }
};

TEST(Win32OwnedJob, TerminateEndsEveryProcessWith130) {
  platform::ChildProcess child = start_target({"sleep", "60000"});
  auto job = platform::contain_in_job(child);
  ASSERT_TRUE(job.has_value()) << job.error();
  ASSERT_TRUE(platform::terminate_job(*job).has_value());
  EXPECT_EQ(child.wait(), 130);
}

TEST(Win32OwnedJob, GrandchildStartedInsideIsEndedWithTheJob) {
  TreeInJob tree;
  EXPECT_EQ(tree.target.wait(), 0);  // the target itself leaves at once
  // A zero time-out only polls. No value means that the grandchild outlived its parent, so the 130
  // below comes from the job.
  EXPECT_FALSE(wait_for_end(tree.grandchild.get(), 0ms).has_value());
  ASSERT_TRUE(platform::terminate_job(tree.job).has_value());
  EXPECT_EQ(wait_for_end(tree.grandchild.get(), 10s), std::optional<DWORD>(130));
}

TEST(Win32OwnedJob, ReleaseEndsWhatIsLeft) {
  std::optional<TreeInJob> tree(std::in_place);
  // Moved out first, or the reset would close the handle and leave nothing to wait on.
  UniqueHandle grandchild(std::move(tree->grandchild));
  tree.reset();  // drops the job's only handle
  EXPECT_TRUE(wait_for_end(grandchild.get(), 10s).has_value());
}

TEST(Win32OwnedJob, CountFollowsTheTree) {
  if (running_under_wine()) GTEST_SKIP() << "Wine 8 reports ActiveProcesses as 0 for every job";
  TreeInJob tree;
  // With the target gone, the grandchild alone makes up the count of 1.
  ASSERT_EQ(tree.target.wait(), 0);
  EXPECT_EQ(platform::job_active_processes(tree.job), 1u);
  ASSERT_TRUE(platform::terminate_job(tree.job).has_value());
  // Termination may still be under way when terminate_job returns, so the count is read only after
  // the grandchild has ended.
  ASSERT_TRUE(wait_for_end(tree.grandchild.get(), 10s).has_value());
  EXPECT_EQ(platform::job_active_processes(tree.job), 0u);
}

TEST(Win32OwnedJob, ReleasingAnEmptiedJobReportsNothing) {
  platform::ChildProcess child = start_target({"exit", "3"});
  auto job = platform::contain_in_job(child);
  // A child that ended before its assignment cannot be assigned.
  if (!job) GTEST_SKIP() << "the target ended before it was assigned";
  EXPECT_EQ(child.wait(), 3);
  // Assigning an error destroys the OwnedJob held in the variable at this point, not at the end of
  // the test.
  job = std::unexpected(std::string());  // released with nothing left in it
}

}  // namespace

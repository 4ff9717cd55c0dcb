// The supervisor and worker roles of the real executable, with real marker
// files, a real worker in a job and a real target.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "claude_supervisor.h"
#include "platform/process.h"
#include "role_dispatch.h"
#include "support/win32_test_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The executable's exit code, or nothing when it is still running at the
// time-out (it is then stopped).
std::optional<int> run_quenvar(std::vector<std::string> arguments, std::chrono::seconds timeout = 30s) {
  // The child uses the test's own standard streams, so its output appears in the test log.
  auto child = platform::start_process({.program = quenvar_exe(),
                                        .arguments = std::move(arguments),
                                        .environment = {},
                                        .streams = platform::StandardStreams::Inherit,
                                        .contained = false});
  // A failed start records its own failure and returns nothing, which never equals a code, so the
  // caller's EXPECT_EQ fails as well.
  if (!child) {
    ADD_FAILURE() << "cannot start the executable: " << child.error().message();
    return std::nullopt;
  }
  // Asks every 10 ms. The steady clock keeps the limit right when the system time is changed.
  for (const auto deadline = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(10ms)) {
    // Two layers: the outer one tells whether the query worked, the inner one holds the exit code
    // once the child has ended. An empty inner value means it is still running, and the loop goes
    // on.
    const auto status = child->try_wait();
    if (!status) return std::nullopt;
    if (*status) return **status;
  }
  (void)child->kill();
  ADD_FAILURE() << "the executable was still running after " << timeout.count() << " s";
  return std::nullopt;
}

std::string target_exe() { return helper_exe("win32_target").string(); }

// Puts the command line in order: the switch, the marker folder, the target's full path, then the
// target's own arguments. With {"exit", "7"} that makes five arguments.
std::vector<std::string> supervise(const TempDir& markers, std::vector<std::string> target_arguments) {
  std::vector<std::string> arguments = {std::string(kSupervisorSwitch), markers.path().string(), target_exe()};
  arguments.insert(arguments.end(), target_arguments.begin(), target_arguments.end());
  return arguments;
}

// The parameter is the code the target is told to exit with.
class Win32Supervisor : public testing::TestWithParam<int> {};

TEST_P(Win32Supervisor, ReturnsTheTargetsCodeAndWritesBothMarkers) {
  const TempDir markers;
  EXPECT_EQ(run_quenvar(supervise(markers, {"exit", std::to_string(GetParam())})), GetParam());
  // A marker that was never written reads as an empty string, so these comparisons also catch a
  // missing file.
  EXPECT_EQ(read_file(markers / "go"), "assigned-v1");
  EXPECT_EQ(read_file(markers / "done"), "owned-empty-v1");
}

INSTANTIATE_TEST_SUITE_P(Codes, Win32Supervisor, testing::Values(7, 0));

// The stop marker is there before the supervisor starts. The target's 7 must therefore not come
// back, yet done is still written.
TEST(Win32Roles, StopBeforeTheStartEndsWith130AndDone) {
  const TempDir markers;
  fs::create_directory(markers / "stop");  // a folder counts as well as a file
  EXPECT_EQ(run_quenvar(supervise(markers, {"exit", "7"})), 130);
  EXPECT_FALSE(fs::exists(markers / "go"));
  EXPECT_EQ(read_file(markers / "done"), "owned-empty-v1");
}

// A marker left in the folder ends the run with 120. The old file keeps its content and the other
// marker is not created.
TEST(Win32Roles, MarkersOfAnEarlierRunAreRefused) {
  struct Case {
    const char* earlier;
    const char* other;
  };
  // Each pass has a folder of its own, so only the named marker is present.
  for (const Case& c : {Case{"go", "done"}, Case{"done", "go"}}) {
    SCOPED_TRACE(c.earlier);
    const TempDir markers;
    write_file(markers / c.earlier, "from before");
    EXPECT_EQ(run_quenvar(supervise(markers, {"exit", "7"})), 120);
    EXPECT_EQ(read_file(markers / c.earlier), "from before");
    EXPECT_FALSE(fs::exists(markers / c.other));
  }
}

// The cases in order: nothing, no target, a relative folder, a missing folder, a file as the
// folder, a relative target, a folder as the target, a missing target. Both roles run all eight.
TEST(Win32Roles, InvalidArgumentsEndEitherRoleWith120) {
  const TempDir temp;
  write_file(temp / "file.txt", "");
  const std::string dir = temp.path().string();
  const std::string target = target_exe();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {dir},
      {"relative", target},
      {(temp / "missing").string(), target},
      {(temp / "file.txt").string(), target},
      {dir, "win32_target.exe"},
      {dir, dir},
      {dir, (temp / "missing.exe").string()},
  };
  for (std::string_view role : {kSupervisorSwitch, kWorkerSwitch}) {
    for (const auto& rest : cases) {
      std::vector<std::string> arguments = {std::string(role)};
      arguments.insert(arguments.end(), rest.begin(), rest.end());
      SCOPED_TRACE(testing::PrintToString(arguments));
      EXPECT_EQ(run_quenvar(arguments), 120);
    }
  }
  // All the runs that name a valid folder share this one, so a marker from any of them would show
  // here.
  EXPECT_FALSE(fs::exists(temp / "go"));
  EXPECT_FALSE(fs::exists(temp / "done"));
}

// The go marker already holds the text a supervised run writes, so its absence cannot be the cause
// of the 120. The target's own 7 must not come back.
TEST(Win32Roles, WorkerStartedByHandRefusesWithoutTheSupervisorsVariable) {
  const TempDir markers;
  write_file(markers / "go", "assigned-v1");
  EXPECT_EQ(run_quenvar({std::string(kWorkerSwitch), markers.path().string(), target_exe(), "exit", "7"}), 120);
}

TEST(Win32Roles, TargetGetsItsArgumentsUnchangedAndNeverTheWorkersVariable) {
  const TempDir markers;
  const TempDir output;
  // The caller's own value must not reach the target either.
  ::SetEnvironmentVariableW(L"QUENVAR_CLAUDE_SUPERVISOR_WORKER", L"the caller's");
  // An empty argument, a space, quotes, a trailing backslash and non-ASCII letters: forms that are
  // easily lost or changed when arguments are joined into one Windows command line.
  const std::vector<std::string> arguments = {"", "two words", "\"quoted\"", "back\\slash\\", "ação"};
  std::vector<std::string> target = {"args", (output / "args.txt").string()};
  target.insert(target.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(run_quenvar(supervise(markers, target)), 0);
  // The first run left its markers behind, and a used folder would be refused with 120.
  const TempDir second;
  EXPECT_EQ(run_quenvar(supervise(second, {"env", std::string(kWorkerVariable), (output / "env.txt").string()})), 0);
  ::SetEnvironmentVariableW(L"QUENVAR_CLAUDE_SUPERVISOR_WORKER", nullptr);

  EXPECT_EQ(read_file(output / "env.txt"), "<unset>");
  const std::string echoed = read_file(output / "args.txt");
  // The target writes one line for each argument, so five arguments give five line ends.
  EXPECT_EQ(std::count(echoed.begin(), echoed.end(), '\n'), static_cast<long>(arguments.size()));
  EXPECT_EQ(echoed.substr(0, echoed.find('\n') + 1), "\n");             // the empty argument stayed
  EXPECT_NE(echoed.find("0061 00e7 00e3 006f \n"), std::string::npos);  // "ação"
}

TEST(Win32Roles, StopWhileTheTargetRunsEndsTheTreeWith130) {
  if (running_under_wine()) GTEST_SKIP() << "Wine 8 reports ActiveProcesses as 0, so the job is never emptied";
  const TempDir markers;
  // Stops the run only once go shows that it got that far. After 20 s it writes stop anyway, which
  // still leaves 10 s of the 30 s that run_quenvar waits.
  std::thread stopper([&] {
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         !fs::exists(markers / "go") && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(10ms);
    }
    write_file(markers / "stop", "");
  });
  EXPECT_EQ(run_quenvar(supervise(markers, {"sleep", "60000"})), 130);
  // The thread must be joined before it is destroyed, or the program terminates. Its loop has a
  // deadline, so this wait ends.
  stopper.join();
  EXPECT_EQ(read_file(markers / "done"), "owned-empty-v1");
}

TEST(Win32Roles, BackgroundProcessOfTheTargetIsEndedBeforeDone) {
  if (running_under_wine()) GTEST_SKIP() << "Wine 8 reports ActiveProcesses as 0, so the job is never emptied";
  const TempDir markers;
  const TempDir output;
  // This go file is an argument of the target and lies outside the marker folder, where a go file
  // would make the supervisor refuse the run.
  write_file(output / "go", "");
  EXPECT_EQ(run_quenvar(supervise(markers, {"spawn", (output / "go").string(), (output / "pid").string(), "5"})), 5);
  EXPECT_EQ(read_file(markers / "done"), "owned-empty-v1");
  // No handle means the process is gone. If it can still be opened, the wait of zero milliseconds
  // succeeds only for a process that has ended; a running one gives WAIT_TIMEOUT.
  const HANDLE left = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(read_file(output / "pid"))));
  if (left != nullptr) {
    EXPECT_EQ(::WaitForSingleObject(left, 0), WAIT_OBJECT_0);
    ::CloseHandle(left);
  }
}

}  // namespace

// The supervisor killed with SIGKILL at random moments of its protocol: while
// it starts and contains the worker, while the target runs, and while it
// empties the job after a stop. Nothing of the worker's tree may be left, and
// a "done" marker may stand only when the tree had really gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <thread>

#include "claude_supervisor.h"
#include "support/child_output.h"
#include "support/fault_run.h"
#include "support/files.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kCleanupBound = 10s;

enum class Stage { Starting, TargetRunning, Stopping };

const char* stage_name(Stage stage) {
  switch (stage) {
    case Stage::Starting: return "starting";
    case Stage::TargetRunning: return "target running";
    case Stage::Stopping: return "stopping";
  }
  return "?";
}

// How far into each stage the kill may come. Here the worker is contained
// and "go" written some 120 ms after the start and the target runs some
// 120 ms later; the supervisor polls "stop" every 20 ms and then empties the
// job.
std::chrono::microseconds latest_kill(Stage stage) {
  switch (stage) {
    case Stage::Starting: return 300ms;
    case Stage::TargetRunning: return 40ms;
    case Stage::Stopping: return 80ms;
  }
  return 0ms;
}

bool wait_for_file(const fs::path& path, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!fs::exists(path)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// One supervisor run, killed at a random moment of the stage; the failure's
// description, or empty.
std::string kill_one_run(Stage stage, std::mt19937_64& random, int& processes_left) {
  TempDir dir;
  const fs::path markers = dir / "markers";
  fs::create_directory(markers);
  const fs::path trace = dir / "trace";
  const RunMark mark;
  RunningProgram supervisor({.argv = {QUENVAR_EXE, "--quenvar-claude-supervisor-v1", markers.string(),
                                      helper("role_target"), trace.string(), "wait"},
                             .environment = environment_with({mark.entry()})});
  if (!supervisor.started()) return "cannot start the supervisor: " + supervisor.error();
  if (stage != Stage::Starting && !wait_for_file(trace, 10s)) return "the target did not start";
  if (stage == Stage::Stopping) write_file(markers / kStopMarker, "");
  const auto moment = random_moment(random, latest_kill(stage));
  std::this_thread::sleep_for(moment);
  supervisor.send_signal(SIGKILL);
  const auto code = supervisor.wait_for_exit(10s);

  std::string failure;
  const auto at = " (" + std::string(stage_name(stage)) + ", killed after " + std::to_string(moment.count()) + " us)";
  // "done" is written only once the job is empty: at that moment nothing of
  // the tree may run.
  const bool done = fs::exists(markers / kDoneMarker);
  if (done && !mark.processes().empty()) failure += "processes run beside \"done\"" + at + "\n";
  // A stop may have ended the run before the kill came.
  const bool finished_first = stage == Stage::Stopping && code == kStoppedExitCode && done;
  if (code != 128 + SIGKILL && !finished_first) {
    failure += "exit code " + (code ? std::to_string(*code) : std::string("none")) + at + "\n";
  }
  const auto left = mark.left_after(kCleanupBound);
  processes_left += static_cast<int>(left.size());
  if (!left.empty()) failure += "left" + at + ": " + testing::PrintToString(left) + "\n";
  return failure;
}

TEST(FaultSupervisorKill, NothingOfTheTreeOutlivesAKilledSupervisor) {
  auto random = seeded_random();
  const int runs = fault_count("SUPERVISOR_KILLS", 24);
  int failures = 0;
  int processes_left = 0;
  for (int run = 0; run < runs; ++run) {
    const auto stage = static_cast<Stage>(run % 3);
    const std::string failure = kill_one_run(stage, random, processes_left);
    if (failure.empty()) continue;
    failures += 1;
    ADD_FAILURE() << "run " << run << ": " << failure;
  }
  report_fault_figures("supervisor killed (kill -9)", runs, processes_left, failures);
}

}  // namespace

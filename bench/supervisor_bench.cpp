// The Claude supervisor's figures, each run beside the floor program
// (floor_supervisor) holding the same kind of target: the CPU time of the
// supervisor process while its target sleeps, with both running side by side
// over one window, then "stop" created to "done" written, one after the other
// in alternating order.
//
// Usage: supervisor_bench [RUNS] [IDLE_SECONDS]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "claude_supervisor.h"
#include "harness/child.h"
#include "harness/directory_watch.h"
#include "harness/figures.h"
#include "harness/proc_stats.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kLimit = 20s;
// Lets "go" reach the disk and the worker settle before the idle window.
constexpr auto kSettle = 500ms;

// A supervisor (the role, or the floor) whose target has started and sleeps.
// Members go in reverse order, so the processes end before their directory.
struct HeldTarget {
  TempDir dir;
  fs::path markers = dir / "markers";
  std::unique_ptr<DirectoryWatch> marker_events;
  std::unique_ptr<Child> supervisor;
  std::string supervisor_name;
};

std::unique_ptr<HeldTarget> hold_target(const std::string& program, bool as_role) {
  auto held = std::make_unique<HeldTarget>();
  held->supervisor_name = fs::path(program).filename();
  fs::create_directory(held->markers);
  held->marker_events = std::make_unique<DirectoryWatch>(held->markers);
  DirectoryWatch dir_events(held->dir.path());
  const fs::path started = held->dir / "started";

  std::vector<std::string> argv{program};
  if (as_role) argv.emplace_back(kSupervisorSwitch);
  // The target says when it runs, then sleeps until it is ended.
  for (std::string part : {held->markers.string(), std::string("/bin/sh"), std::string("-c"),
                           std::string(": > \"$1\"; exec /usr/bin/sleep 600"), std::string("sh"), started.string()}) {
    argv.push_back(std::move(part));
  }
  held->supervisor = std::make_unique<Child>(
      Child::Options{.argv = argv, .environment = {"PATH=/usr/bin:/bin"}, .stderr_path = held->dir / "errors"});
  if (!dir_events.wait_for_written("started", Clock::now() + kLimit)) {
    std::fprintf(stderr, "supervisor_bench: %s never started its target\n", program.c_str());
    return nullptr;
  }
  return held;
}

// "stop" created to "done" closed after writing; nothing unless the
// supervisor then ends with the stop's code.
std::optional<double> stop_to_done(HeldTarget& held) {
  const auto created = Clock::now();
  const int stop = ::open((held.markers / kStopMarker).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (stop < 0) return std::nullopt;
  ::close(stop);
  const auto done = held.marker_events->wait_for_written(std::string(kDoneMarker), Clock::now() + kLimit);
  const auto code = held.supervisor->wait(Clock::now() + kLimit);
  if (!done || code != kStoppedExitCode) {
    std::fprintf(stderr, "supervisor_bench: %s: %s, exit code %d\n", held.supervisor_name.c_str(),
                 done ? "\"done\" written" : "no \"done\"", code.value_or(-1));
    return std::nullopt;
  }
  return std::chrono::duration<double, std::milli>(*done - created).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::chrono::seconds idle(argc > 2 ? std::atoi(argv[2]) : 10);
  Figure stopping{"Supervisor: \"stop\" created → \"done\" written", "ms", "< 60 ms", {}, {}};
  Figure idle_cpu{
      "Supervisor CPU over " + std::to_string(idle.count()) + " s, target asleep", "% of a core", "—", {}, {}};
  int failures = 0;
  for (int run = 1; run <= runs; ++run) {
    const auto role = hold_target(QUENVAR_EXE, true);
    const auto floor = role ? hold_target(FLOOR_SUPERVISOR, false) : nullptr;
    if (!role || !floor) {
      ++failures;
      continue;
    }
    std::this_thread::sleep_for(kSettle);
    const auto cpu = cpu_use_over({role->supervisor->pid(), floor->supervisor->pid()}, idle);
    const auto first = stop_to_done(run % 2 == 0 ? *role : *floor);
    const auto second = stop_to_done(run % 2 == 0 ? *floor : *role);
    const auto& role_ms = run % 2 == 0 ? first : second;
    const auto& floor_ms = run % 2 == 0 ? second : first;
    if (!cpu[0] || !cpu[1] || !role_ms || !floor_ms) {
      std::fprintf(stderr, "supervisor_bench: run %d: a supervisor did not stop as asked\n", run);
      ++failures;
      continue;
    }
    std::fprintf(stderr, "run %d supervisor: stop to done %.1f ms (floor %.1f ms), CPU %.4f %% (floor %.4f %%)\n", run,
                 *role_ms, *floor_ms, *cpu[0], *cpu[1]);
    stopping.add(*role_ms, *floor_ms);
    idle_cpu.add(*cpu[0], *cpu[1]);
  }
  print_row(stopping);
  print_row(idle_cpu);
  return failures == 0 ? 0 : 1;
}

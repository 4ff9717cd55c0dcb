// The Claude supervisor's figures, each run beside the floor program
// (floor_supervisor) on the same target: "stop" created to "done" written, and
// the CPU time the supervisor process spends while its target sleeps.
//
// Usage: supervisor_bench [RUNS] [IDLE_SECONDS]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "harness/child.h"
#include "harness/directory_watch.h"
#include "harness/figures.h"
#include "harness/proc_stats.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kLimit = 20s;

struct SupervisorRun {
  double stop_to_done_ms = 0;
  double idle_cpu_percent = 0;
};

// The target says when it runs, then sleeps until it is ended.
std::vector<std::string> target_command(const fs::path& started) {
  return {"/bin/sh", "-c", ": > \"$1\"; exec /usr/bin/sleep 600", "sh", started.string()};
}

std::optional<SupervisorRun> run_supervisor(const std::string& program, bool as_role, std::chrono::seconds idle) {
  const TempDir dir;
  const fs::path markers = dir / "markers";
  fs::create_directory(markers);
  DirectoryWatch dir_events(dir.path());
  DirectoryWatch marker_events(markers);

  std::vector<std::string> argv{program};
  if (as_role) argv.emplace_back("--quenvar-claude-supervisor-v1");
  argv.push_back(markers.string());
  for (std::string& part : target_command(dir / "started")) argv.push_back(std::move(part));
  Child supervisor({.argv = argv, .environment = {"PATH=/usr/bin:/bin"}, .stderr_path = dir / "supervisor.err"});

  if (!dir_events.wait_for_written("started", Clock::now() + kLimit)) {
    std::fprintf(stderr, "supervisor_bench: %s never started its target\n", program.c_str());
    return std::nullopt;
  }
  const auto cpu_before = cpu_time(supervisor.pid());
  const auto from = Clock::now();
  std::this_thread::sleep_for(idle);
  const auto cpu_after = cpu_time(supervisor.pid());
  const auto to = Clock::now();

  const auto stop_created = Clock::now();
  const int stop = ::open((markers / "stop").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (stop >= 0) ::close(stop);
  const auto done = marker_events.wait_for_written("done", Clock::now() + kLimit);
  const auto code = supervisor.wait(Clock::now() + kLimit);
  if (stop < 0 || !done || code != 130 || !cpu_before || !cpu_after) {
    std::fprintf(stderr, "supervisor_bench: %s did not stop as asked (exit %d)\n", program.c_str(), code.value_or(-1));
    return std::nullopt;
  }
  const double cpu_us = static_cast<double>((*cpu_after - *cpu_before).count());
  return SupervisorRun{std::chrono::duration<double, std::milli>(*done - stop_created).count(),
                       100.0 * cpu_us / std::chrono::duration<double, std::micro>(to - from).count()};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::chrono::seconds idle(argc > 2 ? std::atoi(argv[2]) : 10);
  Figure stop_to_done{"Supervisor: \"stop\" created → \"done\" written", "ms", "< 60 ms", {}, {}};
  Figure idle_cpu{"Supervisor CPU over " + std::to_string(idle.count()) + " s, target asleep", "% of a core", "—", {},
                  {}};
  for (int run = 0; run < runs; ++run) {
    const auto role = run_supervisor(QUENVAR_EXE, true, idle);
    const auto floor = run_supervisor(FLOOR_SUPERVISOR, false, idle);
    for (const auto& [who, result] : {std::pair{"supervisor", role}, std::pair{"floor", floor}}) {
      if (result) {
        std::fprintf(stderr, "run %d %s: stop to done %.1f ms, CPU %.3f %%\n", run + 1, who, result->stop_to_done_ms,
                     result->idle_cpu_percent);
      }
    }
    if (!role || !floor) continue;
    stop_to_done.add(role->stop_to_done_ms, floor->stop_to_done_ms);
    idle_cpu.add(role->idle_cpu_percent, floor->idle_cpu_percent);
  }
  print_row(stop_to_done);
  print_row(idle_cpu);
}

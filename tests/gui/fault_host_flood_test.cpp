// The real shell with a host that floods its standard output with garbage
// and over-long lines, or its standard error past the 16384 bytes the shell
// reads. Before the readiness line the launch fails with its message; after
// it the line channel ends and the shell keeps running until the host exits;
// the shell stops reading a flooded standard error and the host's writes to
// it fail. Nothing hangs, and nothing is left.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "support/fault_run.h"
#include "support/fault_shell.h"
#include "support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 30s;
constexpr auto kCleanupBound = 10s;
constexpr std::size_t kStderrRead = 16384;

struct FloodCase {
  const char* name;
  const char* mode;
  // The failed launch's message; none when the run goes on.
  std::optional<std::string_view> message;
  // The flood whose writes must fail once the shell has stopped reading.
  const char* broken_note = nullptr;
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class FaultHostFlood : public testing::TestWithParam<FloodCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(session_.started()) << session_.error(); }

  // The failure's description, or empty.
  std::string flood_one_run(int& processes_left) {
    const FloodCase& flood = GetParam();
    const RunMark mark;
    auto run = shell_.start(mark);
    if (!run->started()) return "cannot start: " + run->error();
    std::string failure = flood.message ? failed_launch(*run, *flood.message) : run_goes_on(*run);
    const auto left = mark.left_after(kCleanupBound);
    processes_left += static_cast<int>(left.size());
    if (!left.empty()) failure += "left: " + testing::PrintToString(left) + "\n";
    return failure;
  }

  std::string failed_launch(RunningProgram& run, std::string_view message) {
    if (!shell_.dismiss_error_box(kTimeout)) return "no error box: " + run.stderr_text();
    std::string failure;
    if (const auto code = run.wait_for_exit(kTimeout); code != 1) failure += "exit code " + describe(code) + "\n";
    const std::string err = run.stderr_text();
    const std::string box = box_text(message);
    if (err.find(box) == std::string::npos || err.find(box) != err.rfind(box)) {
      failure += "not one box with \"" + std::string(message) + "\": " + err + "\n";
    }
    return failure;
  }

  std::string run_goes_on(RunningProgram& run) {
    const auto written = shell_.wait_for_note(GetParam().broken_note, kTimeout);
    if (!written) return std::string("the host's writes never failed: ") + run.stderr_text();
    std::string failure;
    if (GetParam().broken_note == std::string_view("stderr-broken")) {
      // What the shell read, and at most what the pipe held when it let go.
      const std::size_t bytes = std::stoul(*written);
      const std::size_t capacity = std::stoul(shell_.wait_for_note("stderr-pipe", 0ms).value_or("0"));
      if (bytes < kStderrRead || bytes > kStderrRead + capacity) {
        failure += "standard error broke after " + *written + " bytes\n";
      }
    }
    // A broken channel changes nothing else: the shell waits for its host.
    std::this_thread::sleep_for(300ms);
    if (run.wait_for_exit(0ms)) failure += "the shell ended before its host\n";
    shell_.release_host();
    if (const auto code = run.wait_for_exit(kTimeout); code != 0) failure += "exit code " + describe(code) + "\n";
    const std::string err = run.stderr_text();
    if (err.find(FaultShell::kBoxFirstLine) != std::string::npos) failure += "a box: " + err + "\n";
    return failure;
  }

  static std::string describe(std::optional<int> code) { return code ? std::to_string(*code) : "none"; }

  XvfbSession session_;
  const FaultShell shell_{session_, GetParam().mode};
};

TEST_P(FaultHostFlood, EndsAsThePartsSay) {
  const int runs = fault_count("FLOOD_ROUNDS", 1);
  int failures = 0;
  int processes_left = 0;
  for (int run = 0; run < runs; ++run) {
    const std::string failure = flood_one_run(processes_left);
    if (failure.empty()) continue;
    failures += 1;
    ADD_FAILURE() << "run " << run << ": " << failure;
  }
  report_fault_figures("host floods its output or error", runs, processes_left, failures);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultHostFlood,
    testing::Values(
        FloodCase{"GarbageBeforeReadiness", "garbage",
                  "Host readiness unavailable or delayed. Check the packaged runtime and reopen the development "
                  "candidate."},
        FloodCase{"EndlessLineBeforeReadiness", "long-line",
                  "Host readiness frame invalid. Reinstall the development candidate."},
        // The first 4097 bytes decode as a record: the length is refused.
        FloodCase{"RecordWithEndlessBlanks", "long-record",
                  "Host origin, version or instance refused. Reinstall the development candidate."},
        FloodCase{"GarbageAfterReadiness", "ready-garbage", std::nullopt, "stdout-broken"},
        FloodCase{"OverLongLineAfterReadiness", "ready-long-line", std::nullopt, "stdout-broken"},
        FloodCase{"StandardErrorFlood", "stderr-flood", std::nullopt, "stderr-broken"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

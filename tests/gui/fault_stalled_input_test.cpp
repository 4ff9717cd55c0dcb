// The real shell with a host that stops reading its standard input while a
// request is being answered: the reply's write gives up after its bound, the
// shutdown that the session's end starts meanwhile waits for it, gives the
// host its own deadline and then stops it, tells the user once, and the run
// ends with code 1 and nothing left.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>

#include "host_state.h"
#include "support/fault_run.h"
#include "support/fault_shell.h"
#include "support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kTimeout = 30s;
constexpr auto kCleanupBound = 10s;
// Long enough for the reply's write to hold the host-process lock.
constexpr auto kReplyHeadStart = 1s;
// Forced stop, exit event and box on a loaded machine.
constexpr auto kEndSlack = 12s;
constexpr std::string_view kUnconfirmed =
    "Shutdown was not confirmed. The previous operation may be incomplete; verify it before reopening this "
    "development candidate.";

class FaultStalledInput : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session_.started()) << session_.error(); }

  // The failure's description, or empty.
  std::string stall_one_run(int& processes_left) {
    const RunMark mark;
    auto run = shell_.start(mark);
    std::string failure = stall(*run);
    const auto left = mark.left_after(kCleanupBound);
    processes_left += static_cast<int>(left.size());
    if (!left.empty()) failure += "left: " + testing::PrintToString(left) + "\n";
    return failure;
  }

  std::string stall(RunningProgram& run) {
    const auto pid = shell_.shell_pid(run, kTimeout);
    if (!pid) return "the shell did not start: " + run.error();
    if (!shell_.wait_for_note("stalled", kTimeout)) return "the host did not stall: " + run.stderr_text();
    const auto dialogs = session_.wait_for_windows(FaultShell::kDialogTitle, 1, kTimeout);
    if (dialogs.size() != 1 || !session_.press_key(dialogs[0], "Escape")) return "no dialog to cancel";
    // The "cancelled" reply now waits for room in the host's input.
    const auto replied = Clock::now();
    std::this_thread::sleep_for(kReplyHeadStart);
    ::kill(*pid, SIGTERM);

    // The handshake gets the lock once the reply's write has given up, and
    // stops the host once its own deadline has passed.
    const auto earliest = kHostWriteLimit + kHostShutdownLimit - 1s;
    if (!shell_.dismiss_error_box(std::chrono::ceil<std::chrono::milliseconds>(earliest + kEndSlack))) {
      return "no box by " + std::to_string((earliest + kEndSlack) / 1s) + " s: " + run.stderr_text();
    }
    std::string failure;
    if (const auto took = Clock::now() - replied; took < earliest) {
      failure += "the shutdown ended after " + std::to_string(took / 1ms) + " ms\n";
    }
    if (const auto code = run.wait_for_exit(kTimeout); code != 1) {
      failure += "exit code " + (code ? std::to_string(*code) : std::string("none")) + "\n";
    }
    const std::string err = run.stderr_text();
    const std::string box = box_text(kUnconfirmed);
    // Stopped by the handshake, the host did not stop unexpectedly.
    const bool one_box = err.find(FaultShell::kBoxFirstLine) == err.rfind(FaultShell::kBoxFirstLine);
    if (err.find(box) == std::string::npos || !one_box) {
      failure += "not the one box of an unconfirmed shutdown: " + err + "\n";
    }
    return failure;
  }

  XvfbSession session_;
  const FaultShell shell_{session_, "stall-input"};
};

TEST_F(FaultStalledInput, ReplyTimesOutAndTheShutdownStillEnds) {
  const int runs = fault_count("STALLS", 1);
  int failures = 0;
  int processes_left = 0;
  for (int run = 0; run < runs; ++run) {
    const std::string failure = stall_one_run(processes_left);
    if (failure.empty()) continue;
    failures += 1;
    ADD_FAILURE() << "run " << run << ": " << failure;
  }
  report_fault_figures("host stops reading its input", runs, processes_left, failures);
}

}  // namespace

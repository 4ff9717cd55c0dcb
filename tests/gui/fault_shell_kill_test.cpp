// The shell killed with SIGKILL at random moments, with the reference host:
// during its start-up (state directory, host launch, readiness, window) and
// during its run with a folder request on its way to the dialog. Nothing of
// the run may be left: not the host's job, not WebKit's helpers, not the
// session bus; and the state directory is free for the next run.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>

#include "support/fault_run.h"
#include "support/fault_shell.h"
#include "support/loopback_http.h"
#include "support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 30s;
constexpr auto kCleanupBound = 10s;
// The page has loaded some 1.3 to 1.9 s after the start here; the host is
// ready well before.
constexpr auto kStartUpSpan = 1500ms;
// The dialog appears some 50 ms after the request and stays open.
constexpr auto kRequestSpan = 400ms;

class FaultShellKill : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session_.started()) << session_.error(); }

  // Asks for a folder as the page does; the exchange stays open until the
  // host goes.
  std::optional<HttpExchange> ask(std::string_view path) const {
    const auto origin = shell_.origin();
    if (!origin) return std::nullopt;
    const std::string port = origin->substr(origin->rfind(':') + 1);
    return HttpExchange::send(static_cast<std::uint16_t>(std::stoi(port)),
                              http_request("POST", path, {"Host: 127.0.0.1:" + port, "Origin: " + *origin}));
  }

  // One run killed at a random moment; the failure's description, or empty.
  std::string kill_one_run(bool during_run, std::mt19937_64& random, int& processes_left) {
    const RunMark mark;
    auto run = shell_.start(mark);
    std::string failure = run->started() ? kill_at_random(*run, during_run, random) : "cannot start: " + run->error();
    const auto left = mark.left_after(kCleanupBound);
    processes_left += static_cast<int>(left.size());
    if (!left.empty()) {
      failure += (during_run ? "left (running): " : "left (starting up): ") + testing::PrintToString(left) + "\n";
    }
    return failure;
  }

  std::string kill_at_random(RunningProgram& run, bool during_run, std::mt19937_64& random) {
    const auto pid = shell_.shell_pid(run, kTimeout);
    if (!pid) return "the shell did not start";
    std::optional<HttpExchange> request;
    if (during_run && shell_.events().wait_for("page", kTimeout)) request = ask("/pick");
    if (during_run && !request) {
      ::kill(*pid, SIGKILL);
      return "cannot ask for a folder: " + testing::PrintToString(shell_.events().lines()) + run.stderr_text();
    }
    const auto moment = random_moment(random, during_run ? kRequestSpan : kStartUpSpan);
    std::this_thread::sleep_for(moment);
    ::kill(*pid, SIGKILL);
    // dbus-run-session ends as its program did.
    if (const auto code = run.wait_for_exit(kTimeout); code != 128 + SIGKILL) {
      return "exit code " + (code ? std::to_string(*code) : std::string("none")) +
             (during_run ? " (running" : " (starting up") + ", killed after " + std::to_string(moment.count()) +
             " us)\n";
    }
    return {};
  }

  XvfbSession session_;
  const FaultShell shell_{session_};
};

TEST_F(FaultShellKill, NothingOfTheRunOutlivesAKilledShell) {
  auto random = seeded_random();
  const int runs = fault_count("SHELL_KILLS", 6);
  int failures = 0;
  int processes_left = 0;
  for (int run = 0; run < runs; ++run) {
    const std::string failure = kill_one_run(run % 2 == 1, random, processes_left);
    if (failure.empty()) continue;
    failures += 1;
    ADD_FAILURE() << "run " << run << ": " << failure;
  }
  report_fault_figures("shell killed (kill -9)", runs, processes_left, failures);

  // The host's hold on the state went with it: a plain run starts and ends
  // as the host does.
  const RunMark mark;
  auto run = shell_.start(mark);
  ASSERT_TRUE(shell_.events().wait_for("page", kTimeout)) << run->stderr_text();
  auto closed = ask("/close");
  ASSERT_TRUE(closed);
  const auto response = closed->receive(kTimeout);
  ASSERT_TRUE(response && response->status == 204);
  EXPECT_EQ(run->wait_for_exit(kTimeout), 0) << run->stderr_text();
  const auto left = mark.left_after(kCleanupBound);
  EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

}  // namespace

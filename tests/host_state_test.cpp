#include "host_state.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/contained_host.h"
#include "support/ignore_sigpipe.h"
#include "support/process_watch.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kKilledCode = 128 + SIGKILL;

// Starts real hosts and makes sure none outlives the test.
class HandshakeTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_FALSE(has_unreaped_children()); }

  std::optional<ContainedHost> start(const std::vector<std::string>& arguments) {
    auto host = start_contained_host(arguments, picker);
    if (host) watch.track(host->pids);
    return host;
  }

  std::vector<desktop::DialogId> closed_dialogs() {
    std::lock_guard lock(closed_mutex);
    return closed;
  }

  std::mutex closed_mutex;
  std::vector<desktop::DialogId> closed;
  const std::shared_ptr<PickerState> picker = std::make_shared<PickerState>([this](desktop::DialogId dialog) {
    std::lock_guard lock(closed_mutex);
    closed.push_back(dialog);
  });
  ProcessWatch watch;
};

Clock::duration time_of(const std::function<void()>& call) {
  const auto start = Clock::now();
  call();
  return Clock::now() - start;
}

// The host's exit code as text, "running", or the failed query's message.
std::string status_of(HostState& host) {
  const auto status = host.query_exit_status();
  if (!status) return status.error().message();
  return *status ? std::to_string(**status) : "running";
}

// Waits until the host has exited on its own, without reaping anything
// beyond what a status query does.
bool exits_within(HostState& host, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const auto status = host.query_exit_status();
    if (!status || *status) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// ---- Hosts that exit by themselves -----------------------------------------

struct ExitCase {
  const char* name;
  std::vector<std::string> arguments;
  bool exited_before;  // the host is gone before the handshake starts
  bool confirmed;
  int exit_code;
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class HandshakeOutcome : public HandshakeTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(HandshakeOutcome, ConfirmedExactlyWhenTheHostExitsWithZero) {
  const ExitCase& c = GetParam();
  auto host = start(c.arguments);
  ASSERT_TRUE(host);
  if (c.exited_before) {
    ASSERT_TRUE(exits_within(*host->state, 10s));
  }

  bool confirmed = !c.confirmed;
  EXPECT_LT(time_of([&] { confirmed = shutdown_host(*host->state); }), 5s);
  EXPECT_EQ(confirmed, c.confirmed);
  EXPECT_TRUE(host->state->shutdown_started);
  EXPECT_EQ(host->state->shutdown_confirmed, c.confirmed);
  // Not killed: the host's own code stands.
  EXPECT_EQ(status_of(*host->state), std::to_string(c.exit_code));
  if (!c.exited_before) {
    EXPECT_EQ(recorded_input(host->output, 5s), "shutdown\n");
  }

  // A later call neither writes nor waits, and answers the same.
  EXPECT_LT(time_of([&] { confirmed = shutdown_host(*host->state); }), 1s);
  EXPECT_EQ(confirmed, c.confirmed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeOutcome,
    testing::Values(ExitCase{"ExitsZeroAtOnce", {"record", "0"}, false, true, 0},
                    ExitCase{"ExitsZeroAfterAWhile", {"record", "0", "600"}, false, true, 0},
                    ExitCase{"ExitsThree", {"record", "3"}, false, false, 3},
                    ExitCase{"ExitedZeroBefore", {"exit", "0"}, true, true, 0},
                    ExitCase{"ExitedSevenBefore", {"exit", "7"}, true, false, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Hosts that do not exit ------------------------------------------------

struct StuckCase {
  const char* name;
  const char* mode;
};

void PrintTo(const StuckCase& c, std::ostream* out) { *out << c.name; }

class ForcedStop : public HandshakeTest, public testing::WithParamInterface<StuckCase> {};

// A full input pipe must not stretch the handshake: the write shares the
// deadline and a write that cannot finish goes straight to the stop.
TEST_P(ForcedStop, EndsTheHostAtTheDeadlineUnconfirmed) {
  auto host = start({GetParam().mode});
  ASSERT_TRUE(host);

  bool confirmed = true;
  const auto took = time_of([&] { confirmed = shutdown_host(*host->state); });
  EXPECT_FALSE(confirmed);
  EXPECT_GE(took, kHostShutdownLimit);
  EXPECT_LT(took, kHostShutdownLimit + 3s);
  EXPECT_FALSE(watch.running(host->pids[0])) << "the host is waited for before the handshake returns";
  EXPECT_TRUE(host->state->shutdown_started);
  EXPECT_FALSE(host->state->shutdown_confirmed);
  EXPECT_EQ(status_of(*host->state), std::to_string(kKilledCode));

  EXPECT_LT(time_of([&] { confirmed = shutdown_host(*host->state); }), 1s);
  EXPECT_FALSE(confirmed);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForcedStop,
                         testing::Values(StuckCase{"IgnoresTheLine", "ignore"},
                                         StuckCase{"InputPipeFull", "full-input"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Concurrency, teardown and the picker ----------------------------------

// The second caller arrives while the first waits for the host's exit: it
// must wait for that result, not read the flag that is still clear.
TEST_F(HandshakeTest, ConcurrentCallsWriteTheLineOnceAndShareTheResult) {
  auto host = start({"record", "0", "800"});
  ASSERT_TRUE(host);
  auto first = std::async(std::launch::async, [&] { return shutdown_host(*host->state); });
  const auto deadline = Clock::now() + 5s;
  while (!host->state->shutdown_started && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(host->state->shutdown_started);
  auto second = std::async(std::launch::async, [&] { return shutdown_host(*host->state); });

  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(recorded_input(host->output, 5s), "shutdown\n");
}

TEST_F(HandshakeTest, LastHolderLettingGoShutsDownThenEndsTheTree) {
  auto host = start({"record-tree", "0"});
  ASSERT_TRUE(host);
  ASSERT_EQ(host->pids.size(), 2u);
  const int grandchild = host->pids[1];
  ASSERT_TRUE(watch.running(grandchild));
  std::weak_ptr<HostState> observer = host->state;

  host->state.reset();
  EXPECT_TRUE(observer.expired());
  // The host saw the line and the end of its input before the job ended the
  // rest of its tree, and nothing of the tree is left once the drop returns.
  EXPECT_EQ(recorded_input(host->output, 5s), "shutdown\n");
  EXPECT_FALSE(watch.running(host->pids[0]));
  EXPECT_FALSE(watch.running(grandchild));
}

TEST_F(HandshakeTest, ClosesAnOpenPickerForGood) {
  auto host = start({"record", "0"});
  ASSERT_TRUE(host);
  const auto session = new_picker_session(Clock::now());
  picker->active.session = session;
  picker->dialog = 42;

  EXPECT_TRUE(shutdown_host(*host->state));
  EXPECT_TRUE(picker->closing);
  EXPECT_EQ(session->state, PickerSessionState::Closed);
  EXPECT_EQ(closed_dialogs(), std::vector<desktop::DialogId>{42});
}

// ---- Replies -----------------------------------------------------------------

TEST_F(HandshakeTest, RepliesPrecedeTheShutdownLineAndFailOnceItIsSent) {
  auto host = start({"record", "0"});
  ASSERT_TRUE(host);
  const std::string reply = R"({"type":"directory-picked","id":"a","status":"cancelled"})"
                            "\n";
  EXPECT_TRUE(host->state->write_reply(reply));
  EXPECT_EQ(status_of(*host->state), "running");

  EXPECT_TRUE(shutdown_host(*host->state));
  EXPECT_EQ(host->state->write_reply(reply), std::unexpected(std::make_error_code(std::errc::broken_pipe)));
  EXPECT_EQ(recorded_input(host->output, 5s), reply + "shutdown\n");
}

// A host that stops reading must not hold the host-process lock for ever.
TEST_F(HandshakeTest, ReplyToAHostThatDoesNotReadTimesOut) {
  auto host = start({"full-input"});
  ASSERT_TRUE(host);
  std::expected<void, std::error_code> written;
  const auto took = time_of([&] { written = host->state->write_reply("{}\n"); });
  EXPECT_EQ(written, std::unexpected(std::make_error_code(std::errc::timed_out)));
  EXPECT_GE(took, kHostWriteLimit);
  EXPECT_LT(took, kHostWriteLimit + 3s);
}

}  // namespace

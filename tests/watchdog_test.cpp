#include "host_watchdog.h"

#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/contained_host.h"
#include "support/fake_application.h"
#include "support/ignore_sigpipe.h"
#include "support/process_scan.h"
#include "support/process_watch.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Without a display the box's text goes to standard error only.
const std::string kUnexpectedStopBox = "Quenvar 2 Zizazadivadidur 07e\n" + std::string(kUnexpectedHostStop) + "\n";
constexpr desktop::DialogId kOpenDialog = 42;

TEST(IsUnexpectedStop, OnlyWithoutAShutdownAndWithoutACleanExit) {
  struct Case {
    std::optional<std::int32_t> code;
    bool shutdown_started;
    bool unexpected;
  };
  for (const Case& c :
       {Case{0, false, false}, Case{1, false, true}, Case{-1, false, true}, Case{std::nullopt, false, true},
        Case{0, true, false}, Case{1, true, false}, Case{std::nullopt, true, false}}) {
    EXPECT_EQ(is_unexpected_stop(c.code, c.shutdown_started), c.unexpected)
        << (c.code ? std::to_string(*c.code) : "absent") << " started " << c.shutdown_started;
  }
}

// What happens to the host before the watchdog starts.
enum class Before {
  Nothing,
  Handshake,            // the handshake ran to its end
  ConcurrentHandshake,  // the handshake runs while the watchdog polls
  UnconfirmedFlags,     // the handshake has begun and not confirmed yet
  KeeperKilled,         // the host's status can no longer be queried
};

struct WatchCase {
  const char* name;
  std::vector<std::string> host;  // handshake_host's arguments
  Before before;
  std::int32_t code;
  bool message;
};

void PrintTo(const WatchCase& c, std::ostream* out) { *out << c.name; }

class Watchdog : public testing::TestWithParam<WatchCase> {
 protected:
  void TearDown() override { EXPECT_FALSE(has_unreaped_children()); }

  // An open folder dialog that the watchdog must end.
  void open_dialog() {
    picker_->active.session = new_picker_session(Clock::now());
    picker_->dialog = kOpenDialog;
  }

  std::mutex closed_mutex_;
  std::vector<desktop::DialogId> closed_;
  const std::shared_ptr<PickerState> picker_ = std::make_shared<PickerState>([this](desktop::DialogId dialog) {
    std::lock_guard lock(closed_mutex_);
    closed_.push_back(dialog);
  });
  ProcessWatch watch_;
};

TEST_P(Watchdog, EndsTheRunWithTheOutcomeOfTheHostsExit) {
  const WatchCase& c = GetParam();
  auto host = start_contained_host(c.host, picker_);
  ASSERT_TRUE(host);
  watch_.track(host->pids);
  std::shared_ptr<HostState> state = host->state;

  switch (c.before) {
    case Before::Nothing: break;
    case Before::Handshake: (void)shutdown_host(*state); break;
    case Before::ConcurrentHandshake: break;
    case Before::UnconfirmedFlags: state->shutdown_started = true; break;
    case Before::KeeperKilled: {
      const int keeper = parent_of(host->pids.at(0));
      ASSERT_GT(keeper, 1);
      watch_.track(keeper);
      ASSERT_EQ(::kill(keeper, SIGKILL), 0);
      break;
    }
  }
  // The host is gone before the watchdog starts (but for the concurrent
  // handshake), so its first query finds the exit.
  if (c.before != Before::ConcurrentHandshake) {
    ASSERT_TRUE(watch_.all_ended_within(10s));
  }

  const auto requests = std::make_shared<ExitRequests>();
  const ExitCodeCell cell = make_exit_code_cell();
  open_dialog();
  testing::internal::CaptureStderr();
  const auto start = Clock::now();
  start_host_watchdog(desktop::AppHandle([requests](std::optional<std::int32_t> code) { requests->add(code); }), state,
                      cell);
  std::future<bool> handshake;
  if (c.before == Before::ConcurrentHandshake) {
    handshake = std::async(std::launch::async, [state] { return shutdown_host(*state); });
  }
  const auto request = requests->wait_for_first(20s);
  const auto elapsed = Clock::now() - start;
  const std::string err = testing::internal::GetCapturedStderr();
  if (handshake.valid()) {
    EXPECT_TRUE(handshake.get());
  }

  ASSERT_TRUE(request) << "no exit request";
  EXPECT_EQ(*request, std::optional<std::int32_t>(c.code));
  EXPECT_EQ(cell->load(), c.code);
  EXPECT_EQ(err, c.message ? kUnexpectedStopBox : "");
  EXPECT_EQ(state->failure_reported, c.message);
  EXPECT_TRUE(picker_->closing) << "no picker opens after the host's exit";
  {
    std::lock_guard lock(closed_mutex_);
    // A concurrent handshake closes it as well.
    EXPECT_THAT(closed_, testing::AllOf(testing::Not(testing::IsEmpty()), testing::Each(kOpenDialog)));
  }
  EXPECT_GE(elapsed, kHostWatchInterval);
  // Promptly, with room for a loaded machine.
  EXPECT_LT(elapsed, kHostWatchInterval + 2s);

  // The watchdog lets go of its share once it has asked for the exit.
  const std::weak_ptr<HostState> weak = state;
  state.reset();
  host.reset();
  const auto deadline = Clock::now() + 10s;
  while (!weak.expired() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(weak.expired());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Watchdog,
    testing::Values(WatchCase{"ExitZero", {"exit", "0"}, Before::Nothing, 0, false},
                    WatchCase{"ExitOne", {"exit", "1"}, Before::Nothing, 1, true},
                    WatchCase{"ExitThree", {"exit", "3"}, Before::Nothing, 1, true},
                    WatchCase{"StatusUnavailable", {"ignore"}, Before::KeeperKilled, 1, true},
                    WatchCase{"ConfirmedShutdown", {"record", "0"}, Before::Handshake, 0, false},
                    WatchCase{"ShutdownUnderWay", {"record", "0", "300"}, Before::ConcurrentHandshake, 0, false},
                    WatchCase{"ExitZeroBeforeTheShutdownConfirmed", {"exit", "0"}, Before::UnconfirmedFlags, 1, false},
                    WatchCase{"OtherCodeAfterShutdown", {"record", "3"}, Before::Handshake, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Feeds sequences of run events to on_run_event and checks what they leave behind: the exit code
 * in the cell, the text on standard error and whether the host's shutdown was started. A table row
 * may start a contained host, whose state is then managed by the FakeApplication given to the
 * handler. The events of a row run in order against the same cell and state, so a later event
 * meets the results of the earlier ones.
 */
#include "run_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host_state.h"
#include "support/contained_host.h"
#include "support/fake_application.h"
#include "support/process_watch.h"

namespace {

using desktop::RunEvent;
using desktop::RunEventKind;

// Without a display the box's text goes to standard error only, which is
// where the test reads it.
constexpr std::string_view kUnconfirmedBox =
    "Quenvar 2 Zizazadivadidur 07e\n"
    "Shutdown was not confirmed. The previous operation may be incomplete; verify it before reopening this "
    "development candidate.\n";

const RunEvent kExit{RunEventKind::Exit, std::nullopt};
RunEvent exit_requested(std::optional<std::int32_t> code) { return {RunEventKind::ExitRequested, code}; }

struct RunCase {
  // Becomes part of the generated test name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* name;
  std::optional<std::vector<std::string>> host;  // nothing: setup registered no host
  bool failure_reported_before;
  std::vector<RunEvent> events;
  // The code after the last event. A request for 5 leaves 5 with the host of {"record", "0"}, but
  // 1 with that of {"record", "3"}.
  std::int32_t cell;
  bool message;
  // Compared with shutdown_started only when the row has a host.
  bool handshake_ran;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class RunEvents : public testing::TestWithParam<RunCase> {
 protected:
  // Runs after the test body has destroyed its host and application, so a child found here
  // outlived both.
  void TearDown() override { EXPECT_FALSE(has_unreaped_children()); }
  ProcessWatch watch;
};

TEST_P(RunEvents, StoreTheCodeAndReportAnUnconfirmedShutdownOnce) {
  const RunCase& c = GetParam();
  std::optional<ContainedHost> host;
  // Only its managed state is used: the handler looks the host up there.
  auto app = std::make_unique<FakeApplication>(FakeApplication::Options{});
  if (c.host) {
    host = start_contained_host(*c.host, new_picker_state());
    ASSERT_TRUE(host);
    watch.track(host->pids);
    // Has to be set before the first event: with a failure already reported, the code still
    // becomes 1 but no box is expected.
    host->state->failure_reported = c.failure_reported_before;
    app->manage(host->state);
  }
  const ExitCodeCell cell = make_exit_code_cell();

  // Capturing begins after the host has started, so setup output stays out of the exact comparison
  // below.
  testing::internal::CaptureStderr();
  for (const RunEvent& event : c.events) on_run_event(*app, event, cell);
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(cell->load(), c.cell);
  // The whole text is compared, so a box written twice fails just as a missing one does.
  EXPECT_EQ(err, c.message ? kUnconfirmedBox : "");
  if (host) {
    EXPECT_EQ(host->state->shutdown_started, c.handshake_ran);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunEvents,
    testing::Values(
        RunCase{"RequestFiveThenConfirmed", {{"record", "0"}}, false, {exit_requested(5), kExit}, 5, false, true},
        RunCase{"RequestZeroThenConfirmed", {{"record", "0"}}, false, {exit_requested(0), kExit}, 0, false, true},
        RunCase{"RequestWithoutCode", {{"record", "0"}}, false, {exit_requested(std::nullopt), kExit}, 0, false,
                true},
        // A second exit event finds the stored result: code 1 again, no second box.
        RunCase{"Unconfirmed", {{"record", "3"}}, false, {exit_requested(0), kExit, kExit}, 1, true, true},
        RunCase{"UnconfirmedOverridesTheRequest", {{"record", "3"}}, false, {exit_requested(5), kExit}, 1, true,
                true},
        RunCase{"UnconfirmedAfterAReportedFailure", {{"record", "3"}}, true, {kExit}, 1, false, true},
        RunCase{"NoRegisteredHost", std::nullopt, false, {exit_requested(0), kExit}, 0, false, false},
        RunCase{"OtherEventsIgnored", {{"record", "0"}}, false, {RunEvent{RunEventKind::Ready, std::nullopt}}, 0,
                false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

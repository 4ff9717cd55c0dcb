// The real shell, installed with its payload, under Xvfb: the window on the
// host's page, the close request, the host's exit and the start-up failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/event_log.h"
#include "support/loopback_http.h"
#include "support/loopback_http_server.h"
#include "support/process_scan.h"
#include "support/shell_install.h"
#include "support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A ceiling for steps that must happen, not a delay. Checks that something has not happened use
// 0ms or a short pause instead.
constexpr auto kTimeout = 30s;
constexpr std::string_view kTitle = "O Quenvar · teste";
constexpr std::string_view kCaption = "Quenvar 2 Zizazadivadidur";
// Stands at the head of the box text that the shell also writes to stderr, so counting it there
// counts the boxes. kCaption is the shorter text, used to find the box as a window.
constexpr std::string_view kProductLine = "Quenvar 2 Zizazadivadidur 07e\n";
constexpr std::string_view kReferenceHost = "host/native-shell-host.mjs";
constexpr std::string_view kProbeHost = "tests/hosts/probe-host.mjs";

// Counts without overlap, as the search resumes behind each hit: "aa" occurs twice in "aaaa". The
// part must not be empty, or the search would never move on.
std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Asks the probe host to exit with code, as if it ended on its own.
bool end_probe_host(const EventLog& log, int code) {
  const auto origin = log.wait_for("ready ", kTimeout);
  if (!origin) return false;
  const std::string port = origin->substr(origin->rfind(':') + 1);
  const auto response =
      http_exchange(static_cast<std::uint16_t>(std::stoi(port)),
                    http_request("POST", "/exit/" + std::to_string(code), {"Host: 127.0.0.1:" + port}));
  // True means only that the host took the request. Callers still have to wait for the shell to
  // see the exit.
  return response && response->status == 204;
}

class ShellEndToEnd : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a display.
  void SetUp() override { ASSERT_TRUE(session_.started()) << session_.error(); }

  std::unique_ptr<RunningProgram> start_shell(const ShellInstall& install, std::vector<std::string> environment = {}) {
    // The defaults go in front, so a caller's entry for the same variable comes later. The missing
    // state root and the second shell's borrowed one both rely on that later entry taking effect.
    // Both log variables name one file, so a test reads the same EventLog whichever host it
    // installs.
    environment.insert(environment.begin(), {
                                                "QUENVAR_PILOT_STATE_ROOT=" + install.state_dir().string(),
                                                "QUENVAR_NATIVE_HOST_EVENT_LOG=" + install.event_log().string(),
                                                "QUENVAR_TEST_HOST_LOG=" + install.event_log().string(),
                                            });
    auto shell = session_.start({install.executable().string()}, environment);
    // ASSERT_TRUE returns without a value and so can't be used in a function that returns the
    // shell. After a failure here the test goes on to its own waits.
    EXPECT_TRUE(shell->started()) << shell->error();
    return shell;
  }

  // Called once the shell has ended, before its session goes.
  static void expect_nothing_left(const ShellInstall& install) {
    // Processes may need a moment to go after the shell, hence the 5 seconds. The search is for
    // this install's own root, so a shell still running from another install doesn't count.
    EXPECT_TRUE(none_left_mentioning(install.root().string(), 5s))
        << testing::PrintToString(processes_mentioning(install.root().string()));
  }

  // As a fixture member it outlives the locals of each test body, so the display is still there
  // while shell handles are destroyed.
  XvfbSession session_;
};

TEST_F(ShellEndToEnd, ShowsTheReferenceHostsPageAndEndsWhenThePageCloses) {
  const ShellInstall install{std::string(kReferenceHost)};
  const EventLog log(install.event_log());
  auto shell = start_shell(install);
  ASSERT_EQ(session_.wait_for_windows(kTitle, 1, kTimeout).size(), 1U) << shell->stderr_text();
  // The window can exist before its page has loaded. The close is the page's to answer, so the
  // test waits for both before it asks.
  ASSERT_TRUE(log.wait_for("page", kTimeout)) << testing::PrintToString(log.lines());

  const auto windows = session_.find_windows(kTitle);
  ASSERT_EQ(windows.size(), 1U);
  ASSERT_TRUE(session_.request_close(windows[0]));
  EXPECT_EQ(shell->wait_for_exit(kTimeout), 0) << shell->stderr_text();
  // The shell has already ended, so the line must be in the log by now and there is nothing to
  // wait for.
  EXPECT_TRUE(log.wait_for("close", 0ms)) << testing::PrintToString(log.lines());
  EXPECT_EQ(shell->stderr_text().find(kProductLine), std::string::npos) << "a box was shown";
  expect_nothing_left(install);
}

TEST_F(ShellEndToEnd, HandsEveryCloseToThePageAndKeepsThePageAtHome) {
  // Records each request it gets. An empty record at the end shows that neither the navigation nor
  // the new window reached the other site.
  LoopbackHttpServer other_site;
  ASSERT_TRUE(other_site.started());
  const ShellInstall install{std::string(kProbeHost)};
  const EventLog log(install.event_log());
  auto shell = start_shell(install, {"QUENVAR_TEST_OTHER_ORIGIN=" + other_site.origin()});
  const auto windows = session_.wait_for_windows(kTitle, 1, kTimeout);
  ASSERT_EQ(windows.size(), 1U) << shell->stderr_text();

  // The bare origin is allowed; leaving for another site and opening a
  // window there are not.
  ASSERT_TRUE(log.wait_for("get /?bare", kTimeout)) << testing::PrintToString(log.lines());
  ASSERT_TRUE(log.wait_for("get /stayed", kTimeout)) << testing::PrintToString(log.lines());

  for (int close = 1; close <= 2; ++close) {
    ASSERT_TRUE(session_.request_close(windows[0]));
    // The last argument selects which matching line to wait for, so the second pass can't be met
    // by the first event. Pass 2 expects "2 true", which also shows that one request gave one
    // event.
    EXPECT_EQ(log.wait_for("close-event ", kTimeout, close), std::to_string(close) + " true")
        << testing::PrintToString(log.lines());
  }
  EXPECT_EQ(session_.find_windows(kTitle).size(), 1U);
  // An empty result means that the shell is still running: two close requests alone end neither
  // the window nor the run.
  EXPECT_FALSE(shell->wait_for_exit(0ms));

  // Code 0 from the host is a normal end, so no box may follow. The next test sends 1 over the
  // same path and expects one.
  ASSERT_TRUE(end_probe_host(log, 0));
  EXPECT_EQ(shell->wait_for_exit(kTimeout), 0) << shell->stderr_text();
  EXPECT_EQ(shell->stderr_text().find(kProductLine), std::string::npos) << "a box was shown";
  // Read after the shell has ended, so a late request can't slip past the check.
  EXPECT_EQ(other_site.requests(), std::vector<std::string>{});
  expect_nothing_left(install);
}

TEST_F(ShellEndToEnd, HostThatStopsUnexpectedlyGetsOneBoxThenCodeOne) {
  const ShellInstall install{std::string(kProbeHost)};
  const EventLog log(install.event_log());
  auto shell = start_shell(install);
  ASSERT_EQ(session_.wait_for_windows(kTitle, 1, kTimeout).size(), 1U) << shell->stderr_text();
  ASSERT_TRUE(end_probe_host(log, 1));

  const auto boxes = session_.wait_for_windows(kCaption, 1, kTimeout);
  ASSERT_EQ(boxes.size(), 1U) << shell->stderr_text();
  // The run waits for the user.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(shell->wait_for_exit(0ms));
  ASSERT_TRUE(session_.press_key(boxes[0], "Return"));
  EXPECT_EQ(shell->wait_for_exit(kTimeout), 1) << shell->stderr_text();

  const std::string err = shell->stderr_text();
  // The count covers the whole run, including a box that might have come after the first was
  // dismissed, which the window search above would miss.
  EXPECT_EQ(occurrences(err, kProductLine), 1U) << err;
  EXPECT_NE(err.find("The owned host stopped unexpectedly. Reopen this development candidate; verify the previous "
                     "operation before retrying.\n"),
            std::string::npos)
      << err;
  expect_nothing_left(install);
}

// One start-up failure: what is broken before the start and the sentence that the box must show
// for it. With payload false the payload folder is deleted; the environment entries are added
// behind the defaults of start_shell.
struct FailureCase {
  const char* name;
  bool payload;
  std::vector<std::string> environment;  // "@ROOT@" stands for the install's folder
  std::string sentence;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Without it, failures would print the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// A suite of its own, because TEST_F and TEST_P can't share one fixture class; it still inherits
// the session and the helpers.
class ShellStartFailure : public ShellEndToEnd, public testing::WithParamInterface<FailureCase> {};

TEST_P(ShellStartFailure, ShowsOneBoxThenExitsOne) {
  const FailureCase& c = GetParam();
  const ShellInstall install{std::string(kReferenceHost)};
  // Must come after the install is built and before the shell starts, which then finds its
  // executable but no payload.
  if (!c.payload) fs::remove_all(install.payload_dir());
  std::vector<std::string> environment;
  for (std::string entry : c.environment) {
    // Works on a copy, as the parameter is const, and replaces one placeholder per entry; 6 is the
    // length of "@ROOT@". With the root "/tmp/x", "@ROOT@/missing" becomes "/tmp/x/missing".
    if (const auto at = entry.find("@ROOT@"); at != std::string::npos) entry.replace(at, 6, install.root().string());
    environment.push_back(entry);
  }
  auto shell = start_shell(install, environment);

  const auto boxes = session_.wait_for_windows(kCaption, 1, kTimeout);
  ASSERT_EQ(boxes.size(), 1U) << shell->stderr_text();
  EXPECT_TRUE(session_.find_windows(kTitle).empty());
  ASSERT_TRUE(session_.press_key(boxes[0], "Return"));
  EXPECT_EQ(shell->wait_for_exit(kTimeout), 1) << shell->stderr_text();
  const std::string err = shell->stderr_text();
  EXPECT_EQ(occurrences(err, kProductLine), 1U) << err;
  // Matching both lines as one string proves that the sentence directly follows the product line.
  EXPECT_NE(err.find(std::string(kProductLine) + c.sentence + "\n"), std::string::npos) << err;
  EXPECT_EQ(EventLog(install.event_log()).lines(), std::vector<std::string>{}) << "a host was started";
  expect_nothing_left(install);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellStartFailure,
    testing::Values(
        FailureCase{"NoPayload", false, {}, "Packaged Node or host unavailable. Reinstall the development candidate."},
        FailureCase{"StateRootMissing",
                    true,
                    {"QUENVAR_PILOT_STATE_ROOT=@ROOT@/missing"},
                    "Dedicated synthetic state unavailable. Verify access to this development candidate's data "
                    "directory."},
        FailureCase{"InstalledTestLayoutIncomplete",
                    true,
                    {"QUENVAR_PILOT_INSTALLED_TEST_ROOT=@ROOT@"},
                    "Native startup failed. Check WebView2 and the dedicated candidate installation; close and "
                    "reopen."}),
    [](const auto& info) { return std::string(info.param.name); });

// A second shell on the same state directory: its host finds the state held,
// says so and ends; the shell stops it before telling the user.
TEST_F(ShellEndToEnd, SecondShellOnTheSameStateIsTurnedAway) {
  const ShellInstall first_install{std::string(kReferenceHost)};
  const EventLog first_log(first_install.event_log());
  auto first = start_shell(first_install);
  ASSERT_EQ(session_.wait_for_windows(kTitle, 1, kTimeout).size(), 1U) << first->stderr_text();
  // The first host must be up and holding the state before the second shell starts, or the two
  // would race for it.
  ASSERT_TRUE(first_log.wait_for("page", kTimeout));

  const ShellInstall second_install{std::string(kReferenceHost)};
  // Only the state directory is shared. The second shell keeps its own install and event log, so
  // its processes can be told apart from the first one's.
  auto second = start_shell(second_install, {"QUENVAR_PILOT_STATE_ROOT=" + first_install.state_dir().string()});
  const auto boxes = session_.wait_for_windows(kCaption, 1, kTimeout);
  ASSERT_EQ(boxes.size(), 1U) << second->stderr_text();
  // Searches for the payload folder rather than the root, because the second shell itself is still
  // running from this install while its box is open.
  EXPECT_EQ(processes_mentioning(second_install.payload_dir().string()), std::vector<int>{})
      << "the host still runs while the box shows";
  ASSERT_TRUE(session_.press_key(boxes[0], "Return"));
  EXPECT_EQ(second->wait_for_exit(kTimeout), 1) << second->stderr_text();
  const std::string err = second->stderr_text();
  EXPECT_EQ(occurrences(err, kProductLine), 1U) << err;
  EXPECT_NE(err.find(std::string(kProductLine) +
                     "This table is already open or its exclusive state is unavailable. Close the existing "
                     "development candidate and retry.\n"),
            std::string::npos)
      << err;
  expect_nothing_left(second_install);

  // The first run goes on untouched.
  const auto windows = session_.find_windows(kTitle);
  ASSERT_EQ(windows.size(), 1U);
  ASSERT_TRUE(session_.request_close(windows[0]));
  EXPECT_EQ(first->wait_for_exit(kTimeout), 0) << first->stderr_text();
  expect_nothing_left(first_install);
}

}  // namespace

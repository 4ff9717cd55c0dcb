// The shell's entry under a real display: setup failure, exit codes, the
// environment the setup sees and the end by a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 30s;
constexpr std::string_view kCaption = "Quenvar 2 Zizazadivadidur";

class ShellEntry : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session_.started()) << session_.error(); }

  // The mode is the probe's only argument and selects what it does. A failed start is recorded
  // without ending the test, since this function must return a value.
  std::unique_ptr<RunningProgram> start_probe(const std::string& mode, const std::vector<std::string>& env = {}) {
    auto probe = session_.start({std::string(TEST_HELPERS_DIR) + "/shell_probe", mode}, env);
    EXPECT_TRUE(probe->started()) << probe->error();
    return probe;
  }

  XvfbSession session_;
};

TEST_F(ShellEntry, FailedSetupShowsExactlyOneBoxThenExitsOne) {
  auto probe = start_probe("fail");
  const auto boxes = session_.wait_for_windows(kCaption, 1, kTimeout);
  ASSERT_EQ(boxes.size(), 1U) << probe->stderr_text();
  // The process waits for the user: the box is still there a moment later.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(session_.find_windows(kCaption).size(), 1U);
  EXPECT_FALSE(probe->wait_for_exit(0ms));

  ASSERT_TRUE(session_.press_key(boxes[0], "Return"));
  EXPECT_EQ(probe->wait_for_exit(kTimeout), 1);
  // Both lines are one string, so the search also proves that the sentence comes straight after
  // the product line.
  const std::string text =
      "Quenvar 2 Zizazadivadidur 07e\nPackaged Node or host unavailable. Reinstall the development candidate.\n";
  const std::string err = probe->stderr_text();
  EXPECT_NE(err.find(text), std::string::npos) << err;
  // The first and the last hit are the same only if there is a single copy. With no copy both
  // would be npos and equal too, which is why the check above is needed.
  EXPECT_EQ(err.find(text), err.rfind(text)) << "one copy only: " << err;
}

// Pairs a probe mode with the exit code that it must give. The name becomes part of the test's
// name, so it may hold only letters and digits.
struct ExitCase {
  const char* name;
  const char* mode;
  int exit_code;
};
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class ShellExitCode : public ShellEntry, public testing::WithParamInterface<ExitCase> {};

TEST_P(ShellExitCode, EndsWithTheChosenCode) {
  auto probe = start_probe(GetParam().mode);
  EXPECT_EQ(probe->wait_for_exit(kTimeout), GetParam().exit_code) << probe->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellExitCode,
                         testing::Values(ExitCase{"Requested", "exit-5", 5},
                                         // The stored code wins over the loop's 0.
                                         ExitCase{"Stored", "cell-7", 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellEntry, BrowserVariablesAreGoneBeforeSetup) {
  // Six variables that must be removed and one that must stay. QUENVAR_KEPT is the control: it
  // shows that the environment does reach the probe, so an "<unset>" is not just the sign of an
  // environment that was never passed on.
  auto probe = start_probe("environment", {
                                              "WEBVIEW2_USER_DATA_FOLDER=/tmp/profile",
                                              "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=/tmp/engine",
                                              "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--remote-debugging-port=1",
                                              "WEBKIT_INSPECTOR_SERVER=127.0.0.1:2999",
                                              "WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:3000",
                                              "WEBKIT_INJECTED_BUNDLE_PATH=/tmp/bundle",
                                              "QUENVAR_KEPT=kept",
                                          });
  ASSERT_EQ(probe->wait_for_exit(kTimeout), 0) << probe->stderr_text();
  // Compares the entire output, so the order of the lines counts, and an extra line fails the test
  // as well.
  EXPECT_EQ(probe->stdout_text(),
            "WEBVIEW2_USER_DATA_FOLDER=<unset>\n"
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=<unset>\n"
            "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=<unset>\n"
            "WEBKIT_INSPECTOR_SERVER=<unset>\n"
            "WEBKIT_INSPECTOR_HTTP_SERVER=<unset>\n"
            "WEBKIT_INJECTED_BUNDLE_PATH=<unset>\n"
            "QUENVAR_KEPT=kept\n");
}

// The parameter is the signal number itself, handed unchanged to kill.
class ShellEndSignal : public ShellEntry, public testing::WithParamInterface<int> {};

// The session's end or a terminal's Ctrl-C is an exit request without a code.
TEST_P(ShellEndSignal, EndsTheRunWithCodeZero) {
  auto probe = start_probe("wait");
  // The probe must have reached its setup before it is signalled. By default each of these signals
  // kills a process outright, which would not give the exit code 0 expected below.
  ASSERT_TRUE(probe->wait_for_stdout("setup pid ", kTimeout)) << probe->stderr_text();
  const std::string out = probe->stdout_text();
  // Skips the 10 characters of "setup pid ". The number ends at the first character that is not a
  // digit, so "setup pid 4321" and a line feed give 4321 whatever output follows.
  const pid_t pid = std::stoi(out.substr(out.find("setup pid ") + 10));
  ASSERT_EQ(::kill(pid, GetParam()), 0);
  EXPECT_EQ(probe->wait_for_exit(kTimeout), 0) << probe->stderr_text();
}

// sigabbrev_np is a glibc extension that leaves out the "SIG" prefix: the SIGTERM case is named
// "TERM".
INSTANTIATE_TEST_SUITE_P(Signals, ShellEndSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace

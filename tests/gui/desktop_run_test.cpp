// The desktop layer's run loop and message boxes under a real display.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 30s;

class DesktopRun : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session_.started()) << session_.error(); }

  std::unique_ptr<RunningProgram> start_probe(const std::string& scenario) {
    auto probe = session_.start({std::string(TEST_HELPERS_DIR) + "/desktop_probe", scenario});
    EXPECT_TRUE(probe->started()) << probe->error();
    return probe;
  }

  // dbus-run-session forwards no signal: the probe is signalled by the id it reports.
  static void signal_probe(RunningProgram& probe, int signal) {
    ASSERT_TRUE(probe.wait_for_stdout("setup pid ", kTimeout)) << probe.stderr_text();
    const std::string out = probe.stdout_text();
    ASSERT_EQ(::kill(std::stoi(out.substr(out.find("setup pid ") + 10)), signal), 0);
  }

  XvfbSession session_;
};

// Setup runs before the first event; the first exit request decides the code,
// a later one from another thread is dropped.
TEST_F(DesktopRun, SetupComesFirstAndTheFirstExitRequestDecides) {
  auto probe = start_probe("events");
  ASSERT_EQ(probe->wait_for_exit(kTimeout), 7) << probe->stderr_text();
  const std::string resources = std::filesystem::canonical(TEST_HELPERS_DIR).string();
  const std::string data = (session_.root() / "data" / "local.tavesk.quenvar2.testm1s11").string();
  EXPECT_EQ(probe->stdout_text(), "setup\nresource dir " + resources + "\nlocal data dir " + data +
                                      "\nevent Ready\nevent ExitRequested 7\nevent Exit\nrun returned 7\n");
}

TEST_F(DesktopRun, SigtermIsAnExitRequestWithoutCode) {
  auto probe = start_probe("signal");
  ASSERT_TRUE(probe->wait_for_stdout("event Ready\n", kTimeout)) << probe->stderr_text();
  signal_probe(*probe, SIGTERM);
  ASSERT_EQ(probe->wait_for_exit(kTimeout), 0) << probe->stderr_text();
  EXPECT_NE(probe->stdout_text().find("event Ready\nevent ExitRequested none\nevent Exit\nrun returned 0\n"),
            std::string::npos)
      << probe->stdout_text();
}

// Boxes from two threads are two windows, each dismissed on its own.
TEST_F(DesktopRun, BoxesFromTwoThreadsAreDismissedIndependently) {
  auto probe = start_probe("two-boxes");
  const auto box_a = session_.wait_for_windows("box A", 1, kTimeout);
  const auto box_b = session_.wait_for_windows("box B", 1, kTimeout);
  ASSERT_EQ(box_a.size(), 1U) << probe->stderr_text();
  ASSERT_EQ(box_b.size(), 1U) << probe->stderr_text();

  ASSERT_TRUE(session_.press_key(box_a[0], "Return"));
  ASSERT_TRUE(probe->wait_for_stdout("box A returned\n", kTimeout));
  EXPECT_EQ(probe->stdout_text().find("box B returned"), std::string::npos);
  EXPECT_EQ(session_.find_windows("box B").size(), 1U);
  EXPECT_TRUE(session_.find_windows("box A").empty());

  ASSERT_TRUE(session_.press_key(box_b[0], "Return"));
  EXPECT_EQ(probe->wait_for_exit(kTimeout), 0) << probe->stderr_text();
  const std::string err = probe->stderr_text();
  EXPECT_NE(err.find("text of box A\n"), std::string::npos) << err;
  EXPECT_NE(err.find("text of box B\n"), std::string::npos) << err;
}

// A box from another thread still open when the loop stops is answered then,
// so no thread waits for a loop that will not run again; a box on the main
// thread at the exit event still shows, in a loop of its own, until dismissed.
TEST_F(DesktopRun, ThreadBoxesReturnWhenTheLoopStopsAndExitBoxesStillShow) {
  auto probe = start_probe("thread-box");
  ASSERT_EQ(session_.wait_for_windows("box from thread", 1, kTimeout).size(), 1U) << probe->stderr_text();
  signal_probe(*probe, SIGTERM);
  const auto exit_box = session_.wait_for_windows("box after loop", 1, kTimeout);
  ASSERT_EQ(exit_box.size(), 1U) << probe->stderr_text();
  EXPECT_NE(probe->stdout_text().find("box from thread returned\n"), std::string::npos) << probe->stdout_text();
  EXPECT_EQ(probe->stdout_text().find("box after loop returned"), std::string::npos);

  ASSERT_TRUE(session_.press_key(exit_box[0], "Return"));
  ASSERT_EQ(probe->wait_for_exit(kTimeout), 0) << probe->stderr_text();
  const std::string out = probe->stdout_text();
  EXPECT_NE(out.find("event Exit\n"), std::string::npos) << out;
  EXPECT_NE(out.find("box after loop returned\nrun returned 0\n"), std::string::npos) << out;
  EXPECT_NE(probe->stderr_text().find("text of box after loop\n"), std::string::npos);
}

}  // namespace

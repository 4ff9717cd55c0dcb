// Closes racing the real folder dialog while it appears, many times: a
// dialog that appears while a close is under way is always closed, its
// request is answered "cancelled", and after the host's exit every request is
// answered "error" at once.
#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include "support/child_output.h"
#include "support/fault_run.h"
#include "support/fault_shell.h"
#include "support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kCleanupBound = 10s;
// A race takes a dialog's appearance and end, some tens of milliseconds.
constexpr auto kPerRace = 1s;
constexpr auto kStartBound = 30s;

TEST(FaultPickerRace, DialogAppearingDuringACloseIsAlwaysClosed) {
  XvfbSession session;
  ASSERT_TRUE(session.started()) << session.error();
  const int races = fault_count("RACES", 40);
  const auto seed = seeded_random()();
  const RunMark mark;
  // Marked through env: the session's bus and its services are not the probe's.
  auto probe = session.start({"/usr/bin/env", mark.entry(), helper("picker_race_probe"), std::to_string(races),
                              (session.root() / "webview").string(), std::to_string(seed)});
  ASSERT_TRUE(probe->started()) << probe->error();
  const bool done = probe->wait_for_stdout("done\n", kStartBound + races * kPerRace);
  const auto code = probe->wait_for_exit(kStartBound);
  const std::string out = probe->stdout_text();

  int failures = 0;
  int ran = 0;
  int closed_before_appearing = 0;
  std::istringstream lines(out);
  static const std::regex race(R"(race (\d+) (close|exit) (\d+) (before|after) (\w+))");
  static const std::regex later(R"(later (\d+) (\w+) (\d+))");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, race)) {
      ran += 1;
      closed_before_appearing += m[4] == "before";
      if (m[5] != "cancelled") failures += 1, ADD_FAILURE() << line;
    } else if (std::regex_match(line, m, later)) {
      // Refused before any dialog: well within a dialog's appearance.
      if (m[2] != "error" || std::stoi(m[3]) >= 1000) failures += 1, ADD_FAILURE() << line;
    }
  }
  failures += races - ran;
  EXPECT_TRUE(done) << out << probe->stderr_text();
  EXPECT_EQ(code, 0) << out << probe->stderr_text();
  EXPECT_EQ(ran, races) << out;
  EXPECT_TRUE(session.find_windows(FaultShell::kDialogTitle).empty()) << "a dialog was left open";
  const auto left = mark.left_after(kCleanupBound);
  EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
  report_fault_figures("closes racing the appearing dialog", races, static_cast<int>(left.size()), failures);
  std::cout << closed_before_appearing << " of " << ran << " closes came before the dialog appeared\n";
}

}  // namespace

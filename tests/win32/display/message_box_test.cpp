// The error box on a display: its caption and text, and an exit request
// that arrives while a box is open on the loop's thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app_context.h"
#include "desktop/application.h"
#include "support/win32_test_support.h"

namespace {

using namespace std::chrono_literals;

// The run's outcome: the loop's code and, after "setup", the run events.
struct LoopRun {
  std::int32_t code = -1;
  std::vector<std::string> seen;
};

// An exit request without a code reads "exit requested -1" here, so it cannot pass for a request
// with the expected code.
std::string describe(const desktop::RunEvent& event) {
  switch (event.kind) {
    case desktop::RunEventKind::Ready:
      return "ready";
    case desktop::RunEventKind::ExitRequested:
      return "exit requested " + std::to_string(event.code.value_or(-1));
    case desktop::RunEventKind::Exit:
      return "exit";
  }
  return "?";
}

LoopRun run_application(std::function<void(desktop::Application&)> setup) {
  LoopRun run;
  auto app = desktop::build_application(generate_context(embedded_asset_store()), [&](desktop::Application& a) {
    run.seen.push_back("setup");
    setup(a);
  });
  if (!app) {
    ADD_FAILURE() << app.error();
    return run;
  }
  run.code =
      (*app)->run([&](desktop::Application&, const desktop::RunEvent& event) { run.seen.push_back(describe(event)); });
  return run;
}

// The dialog of an open message box with this caption, if one is there.
HWND find_box(const wchar_t* caption) { return ::FindWindowW(L"#32770", caption); }

// Looks at once and then every 20 ms; null means that no such box appeared in time.
HWND wait_for_box(const wchar_t* caption, std::chrono::milliseconds timeout) {
  for (const auto deadline = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(20ms)) {
    if (const HWND box = find_box(caption)) return box;
  }
  return nullptr;
}

TEST(Win32MessageBox, ShowsItsTextUnderItsCaptionUntilDismissed) {
  if (!display_available()) GTEST_SKIP() << "no display to show the box on";
  // show_message_box returns only when the box is dismissed, so it runs on another thread while
  // the test finds, reads and answers the box.
  auto shown = std::async(std::launch::async, [] {
    desktop::show_message_box("Quenvar box test", "Quenvar 2 Zizazadivadidur 07e\nThe message, ação.");
  });
  const HWND box = wait_for_box(L"Quenvar box test", 10s);
  ASSERT_NE(box, nullptr);
  // Zeroed, so that a text that cannot be read compares as empty.
  wchar_t text[256] = {};
  ::GetDlgItemTextW(box, 0xFFFF, text, 256);  // the box's text control
  EXPECT_STREQ(text, L"Quenvar 2 Zizazadivadidur 07e\nThe message, ação.");
  EXPECT_EQ(shown.wait_for(200ms), std::future_status::timeout);  // it waits for the user
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(shown.wait_for(10s), std::future_status::ready);
}

TEST(Win32MessageBox, ExitRequestDuringABoxOnTheLoopsThreadWaitsForIt) {
  if (!display_available()) GTEST_SKIP() << "no display to show the box on";
  // Written by the dismisser's thread and read after it is joined.
  std::atomic<bool> box_outlived_the_request{false};
  std::thread dismisser;
  const LoopRun run = run_application([&](desktop::Application& app) {
    // Has to start before the box opens, because show_message_box then holds the loop's thread
    // until this one posts IDOK.
    dismisser = std::thread([&, handle = app.handle()] {
      const HWND box = wait_for_box(L"Quenvar loop box", 10s);
      // Made even if no box was found, so that the loop still ends; the flag then stays false and
      // the test fails.
      handle.request_exit(9);
      // Gives a box that the request wrongly closes time to disappear before IsWindow looks.
      std::this_thread::sleep_for(300ms);
      box_outlived_the_request = box != nullptr && ::IsWindow(box);
      if (box != nullptr) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    // Setup cannot return before the box is dismissed, so the request for 9 is already pending
    // when the loop gets to run.
    desktop::show_message_box("Quenvar loop box", "shown during setup");
  });
  dismisser.join();
  EXPECT_TRUE(box_outlived_the_request);
  EXPECT_EQ(run.code, 9);
  // The early request is neither lost nor reported ahead of "ready": it is held until the loop
  // runs, and its code becomes the run's result.
  EXPECT_EQ(run.seen, (std::vector<std::string>{"setup", "ready", "exit requested 9", "exit"}));
}

}  // namespace

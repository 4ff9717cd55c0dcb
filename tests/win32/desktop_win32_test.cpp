// The desktop layer over a real Win32 message loop: setup first, the run
// events and exit requests from other threads.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_context.h"
#include "desktop/application.h"

namespace {

using namespace std::chrono_literals;
using desktop::RunEvent;
using desktop::RunEventKind;

// The kind's numeric value is the index into the names, so these must stand in the enumerators'
// order. A code is added only if the event has one: "exit requested 5", but plain "exit requested"
// without.
std::string describe(const RunEvent& event) {
  const char* kinds[] = {"ready", "exit requested", "exit"};
  std::string text = kinds[static_cast<int>(event.kind)];
  if (event.code) text += " " + std::to_string(*event.code);
  return text;
}

struct LoopRun {
  // Stays -1 when the application could not be built, which no test here expects.
  std::int32_t code = -1;
  std::vector<std::string> seen;  // "setup", then the run events
};

// Both callbacks write into the same local run. A failed build is recorded with ADD_FAILURE, since
// a fatal assertion cannot be used in a function that returns a value.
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
  run.code = (*app)->run([&](desktop::Application&, const RunEvent& event) { run.seen.push_back(describe(event)); });
  return run;
}

TEST(Win32Application, SetupRunsFirstAndTheFirstExitRequestDecides) {
  const LoopRun run = run_application([](desktop::Application& app) {
    // The thread is joined inside setup, so both requests are made, in this order, before setup
    // returns. The second must leave no trace: one "exit requested 5" and no 6.
    std::thread([handle = app.handle()] {
      handle.request_exit(5);
      handle.request_exit(6);
    }).join();
  });
  EXPECT_EQ(run.code, 5);
  EXPECT_EQ(run.seen, (std::vector<std::string>{"setup", "ready", "exit requested 5", "exit"}));
}

TEST(Win32Application, RequestWithoutACodeEndsTheLoopWithZero) {
  const LoopRun run = run_application([](desktop::Application& app) { app.handle().request_exit(std::nullopt); });
  // The missing code stays missing in the event and becomes 0 only in the loop's result.
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.seen, (std::vector<std::string>{"setup", "ready", "exit requested", "exit"}));
}

TEST(Win32Application, WindowIsUnavailableAndFoldersAreNamed) {
  std::optional<std::string> window_error;
  std::filesystem::path local_data;
  std::filesystem::path resources;
  run_application([&](desktop::Application& app) {
    auto window = app.build_window({});
    if (!window) window_error = window.error();
    // A folder that cannot be determined turns into an empty path, which fails the comparisons
    // below instead of ending the test inside the callback.
    local_data = app.local_data_dir().value_or("");
    resources = app.resource_dir().value_or("");
    app.handle().request_exit(0);
  });
  EXPECT_EQ(window_error, "Native window unavailable");
  EXPECT_EQ(local_data.filename(), "local.tavesk.quenvar2.testm1s11");
  EXPECT_TRUE(local_data.is_absolute());
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_EQ(resources, std::filesystem::path(self).parent_path());
}

}  // namespace

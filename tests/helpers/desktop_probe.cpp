// Drives the desktop layer's application directly and prints what happens,
// one line at a time. The scenario is the first argument:
//   events      setup prints the resource and local data folders, asks to exit
//               with 7, then (from another thread) with 9
//   signal      setup prints "setup pid <pid>"; the run waits for a signal
//   thread-box  a thread shows a box "box from thread"; the run waits for a
//               signal; at the exit event a box is shown on the main thread
//   two-boxes   two threads show "box A" and "box B"; exits once both returned
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "app_context.h"
#include "desktop/application.h"
#include "platform/entry_rules.h"
#include "platform/process_exit.h"

namespace {

using namespace std::chrono_literals;

void print_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string describe(const desktop::RunEvent& event) {
  switch (event.kind) {
    case desktop::RunEventKind::Ready:
      return "event Ready";
    case desktop::RunEventKind::ExitRequested:
      return "event ExitRequested " + (event.code ? std::to_string(*event.code) : std::string("none"));
    case desktop::RunEventKind::Exit:
      return "event Exit";
  }
  return "event ?";
}

std::atomic<bool> thread_box_returned{false};

void show_from_thread(std::string title, std::function<void()> after) {
  std::thread([title, after] {
    desktop::show_message_box(title, "text of " + title);
    print_line(title + " returned");
    if (after) after();
  }).detach();
}

void setup(std::string_view scenario, desktop::Application& app) {
  print_line("setup");
  if (scenario == "events") {
    const auto resources = app.resource_dir();
    const auto data = app.local_data_dir();
    print_line("resource dir " + (resources ? resources->string() : resources.error()));
    print_line("local data dir " + (data ? data->string() : data.error()));
    app.handle().request_exit(7);
    std::thread([handle = app.handle()] { handle.request_exit(9); }).join();
  } else if (scenario == "thread-box") {
    show_from_thread("box from thread", [] { thread_box_returned = true; });
  } else if (scenario == "two-boxes") {
    auto returned = std::make_shared<std::atomic<int>>(0);
    for (const char* title : {"box A", "box B"}) {
      show_from_thread(title, [returned, handle = app.handle()] {
        if (returned->fetch_add(1) == 1) handle.request_exit(0);
      });
    }
  }
  if (scenario != "events") print_line("setup pid " + std::to_string(::getpid()));
}

void on_run_event(std::string_view scenario, const desktop::RunEvent& event) {
  print_line(describe(event));
  if (scenario != "thread-box" || event.kind != desktop::RunEventKind::Exit) return;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!thread_box_returned && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  desktop::show_message_box("box after loop", "text of box after loop");
  print_line("box after loop returned");
}

}  // namespace

int main(int argc, char** argv) {
  platform::apply_entry_rules();
  const std::string scenario = argc > 1 ? argv[1] : "events";
  auto app = desktop::build_application(generate_context(embedded_asset_store()),
                                        [&](desktop::Application& a) { setup(scenario, a); });
  if (!app) {
    print_line("build failed: " + app.error());
    platform::exit_process_now(1);
  }
  const std::int32_t code =
      (*app)->run([&](desktop::Application&, const desktop::RunEvent& event) { on_run_event(scenario, event); });
  print_line("run returned " + std::to_string(code));
  platform::exit_process_now(code);
}

// Serves folder-picker requests through the real picker and dialog, owned by
// one real window, and prints one line per step. Arguments: the number of
// requests, the window's data directory, and optionally "exit-while-open".
//   - setup prints "pid <pid> window <title>";
//   - a thread serves the requests one after another: "request <n>", then
//     "reply <n> <status>" with " <path>" for a selected folder, then
//     "took <n> <milliseconds>"; after the last one the run ends with code 0;
//   - the window's close request is refused and closes an open dialog, as
//     the shell's close handler does;
//   - with "exit-while-open" the run is asked to end as soon as the first
//     dialog is open, and the exit event waits for the requests' replies.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app_context.h"
#include "desktop/application.h"
#include "folder_picker.h"
#include "picker_state.h"
#include "platform/entry_rules.h"
#include "platform/process_exit.h"

namespace {

constexpr const char* kTitle = "Quenvar picker probe";

void print_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::unique_ptr<desktop::Window> window;
std::atomic<bool> served{false};

void serve(int requests, std::shared_ptr<PickerState> picker, desktop::WindowId owner, desktop::AppHandle app) {
  for (int n = 1; n <= requests; ++n) {
    print_line("request " + std::to_string(n));
    const auto begun = Clock::now();
    const PickerReply reply = run_picker(picker, owner);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
    std::string line = "reply " + std::to_string(n) + " " + std::string(status_text(reply.status));
    if (reply.status == PickerStatus::Selected) line += " " + reply.path;
    print_line(line);
    print_line("took " + std::to_string(n) + " " + std::to_string(took.count()));
  }
  served = true;
  app.request_exit(0);
}

void exit_once_open(std::shared_ptr<PickerState> picker, desktop::AppHandle app) {
  const auto deadline = Clock::now() + 30s;
  while (picker->dialog.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  app.request_exit(0);
}

void on_run_event(const desktop::RunEvent& event) {
  if (event.kind != desktop::RunEventKind::Exit) return;
  const auto deadline = Clock::now() + 10s;
  while (!served && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  print_line(served ? "exit after replies" : "exit without replies");
}

void setup(desktop::Application& app, int requests, const std::string& data_directory, bool exit_while_open) {
  desktop::WindowSettings settings;
  settings.label = "main";
  settings.url = "about:blank";
  settings.title = kTitle;
  // Clearly larger than the dialog, so that its centred place stands out.
  settings.inner_width = 1400;
  settings.inner_height = 1000;
  settings.data_directory = data_directory;
  auto built = app.build_window(std::move(settings));
  if (!built) {
    print_line("window failed: " + built.error());
    app.handle().request_exit(1);
    return;
  }
  window = std::move(*built);
  const auto owner = window->native_handle();
  auto picker = new_picker_state();
  window->on_close_requested([picker](desktop::CloseRequest& request) {
    request.prevent();
    close_picker_dialog(*picker);
  });
  print_line("pid " + std::to_string(::getpid()) + " window " + kTitle);
  std::thread(serve, requests, picker, owner.value_or(0), app.handle()).detach();
  if (exit_while_open) std::thread(exit_once_open, picker, app.handle()).detach();
}

}  // namespace

int main(int argc, char** argv) {
  platform::apply_entry_rules();
  if (argc < 3) return 2;
  const int requests = std::stoi(argv[1]);
  const std::string data_directory = argv[2];
  const bool exit_while_open = argc > 3 && std::string(argv[3]) == "exit-while-open";
  auto app = desktop::build_application(generate_context(embedded_asset_store()), [&](desktop::Application& a) {
    setup(a, requests, data_directory, exit_while_open);
  });
  if (!app) platform::exit_process_now(1);
  platform::exit_process_now(
      (*app)->run([](desktop::Application&, const desktop::RunEvent& event) { on_run_event(event); }));
}

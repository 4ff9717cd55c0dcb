// Races closes against the real folder dialog as it appears, over a real
// window. Arguments: the number of races, the window's data directory and a
// random seed. Each race asks for a folder and, once the request holds the
// picker's slot, closes the picker from this thread at a random moment around
// the dialog's appearance: as the close handler does (the next request
// opens a dialog again), or as the watchdog does at the host's exit (on a
// fresh picker state, whose next request is then refused). Prints:
//   "appears <microseconds>"   how long a dialog takes to appear here
//   "race <n> <close|exit> <microseconds> <before|after> <status>"
//                              the close's moment, whether the dialog had
//                              appeared by then, and the request's reply
//   "later <n> <status> <milliseconds>"  a request after an exit's close
//   "stuck <n>"                a request that did not settle, or a dialog
//                              that the close left open; then it exits with 3
//   "done"                     then the run ends with code 0
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app_context.h"
#include "desktop/application.h"
#include "folder_picker.h"
#include "picker_state.h"
#include "platform/entry_rules.h"
#include "platform/process_exit.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

constexpr auto kBound = 10s;
constexpr int kCalibrations = 5;

std::unique_ptr<desktop::Window> window;

void print_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

template <typename Done>
bool wait_until(Done done) {
  const auto deadline = Clock::now() + kBound;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

bool slot_taken(PickerState& picker) {
  std::lock_guard lock(picker.active.mutex);
  return picker.active.session != nullptr;
}

std::future<PickerReply> ask(const std::shared_ptr<PickerState>& picker, desktop::WindowId owner) {
  return std::async(std::launch::async, [picker, owner] { return run_picker(picker, owner); });
}

// A request that never settles cannot be left to its future's destructor.
[[noreturn]] void stuck(int n) {
  print_line("stuck " + std::to_string(n));
  platform::exit_process_now(3);
}

PickerReply answer_of(std::future<PickerReply>& reply, int n) {
  if (reply.wait_for(kBound) != std::future_status::ready) stuck(n);
  return reply.get();
}

// The median time from a request holding the slot to its dialog appearing.
microseconds calibrate(const std::shared_ptr<PickerState>& picker, desktop::WindowId owner) {
  std::vector<microseconds> times;
  for (int n = 0; n < kCalibrations; ++n) {
    auto reply = ask(picker, owner);
    if (!wait_until([&] { return slot_taken(*picker); })) stuck(-1);
    const auto taken = Clock::now();
    if (!wait_until([&] { return picker->dialog.load() != 0; })) stuck(-1);
    times.push_back(std::chrono::duration_cast<microseconds>(Clock::now() - taken));
    close_picker_dialog(*picker);
    answer_of(reply, -1);
  }
  std::ranges::sort(times);
  return times[times.size() / 2];
}

void race(int n, bool exit, microseconds moment, const std::shared_ptr<PickerState>& picker,
          desktop::WindowId owner) {
  auto reply = ask(picker, owner);
  if (!wait_until([&] { return slot_taken(*picker); })) stuck(n);
  std::this_thread::sleep_for(moment);
  const bool appeared = picker->dialog.load() != 0;
  exit ? close_picker_for_exit(*picker) : close_picker_dialog(*picker);
  const PickerReply answer = answer_of(reply, n);
  // The slot is free once the dialog has ended; a dialog left open keeps it.
  if (!wait_until([&] { return !slot_taken(*picker); })) stuck(n);
  print_line("race " + std::to_string(n) + (exit ? " exit " : " close ") + std::to_string(moment.count()) +
             (appeared ? " after " : " before ") + std::string(status_text(answer.status)));
  if (!exit) return;
  const auto asked = Clock::now();
  auto later = ask(picker, owner);
  const PickerReply refused = answer_of(later, n);
  print_line("later " + std::to_string(n) + " " + std::string(status_text(refused.status)) + " " +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()));
}

void serve(int races, std::uint64_t seed, desktop::WindowId owner, desktop::AppHandle app) {
  const auto picker = new_picker_state();
  const microseconds appears = calibrate(picker, owner);
  print_line("appears " + std::to_string(appears.count()));
  std::mt19937_64 random(seed);
  // Gathered around the usual appearance: about half of the closes come
  // first, and many meet the dialog while it appears.
  const double usual = static_cast<double>(appears.count());
  std::normal_distribution<double> moment(usual, usual / 3);
  for (int n = 0; n < races; ++n) {
    const bool exit = n % 2 == 1;
    const auto at = microseconds(static_cast<std::int64_t>(std::clamp(moment(random), 0.0, 3 * usual)));
    race(n, exit, at, exit ? new_picker_state() : picker, owner);
  }
  print_line("done");
  app.request_exit(0);
}

void setup(desktop::Application& app, int races, const std::string& data_directory, std::uint64_t seed) {
  desktop::WindowSettings settings;
  settings.label = "main";
  settings.url = "about:blank";
  settings.title = "Quenvar picker race probe";
  settings.inner_width = 1100;
  settings.inner_height = 780;
  settings.data_directory = data_directory;
  auto built = app.build_window(std::move(settings));
  const auto owner = built ? (*built)->native_handle() : std::unexpected(std::string("no window"));
  if (!owner) {
    print_line("window failed: " + owner.error());
    app.handle().request_exit(1);
    return;
  }
  window = std::move(*built);
  std::thread(serve, races, seed, *owner, app.handle()).detach();
}

}  // namespace

int main(int argc, char** argv) {
  platform::apply_entry_rules();
  if (argc < 4) return 2;
  const int races = std::stoi(argv[1]);
  const std::string data_directory = argv[2];
  const std::uint64_t seed = std::stoull(argv[3]);
  auto app = desktop::build_application(generate_context(embedded_asset_store()),
                                        [&](desktop::Application& a) { setup(a, races, data_directory, seed); });
  if (!app) platform::exit_process_now(1);
  platform::exit_process_now((*app)->run([](desktop::Application&, const desktop::RunEvent&) {}));
}

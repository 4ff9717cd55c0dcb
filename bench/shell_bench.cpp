// The shell's window figures on one private display, each run beside its
// floor: the reference host alone to its readiness line plus a bare GTK +
// WebKitGTK program (bare_webview) on the page of such a host.
//
// Start-up and exit are measured one program at a time, shell and floor back
// to back in alternating order, three pairs for every run (a start-up varies
// far more from one moment to the next than the ratio it is judged by); the
// idle cost with both open side by side, so that the two share one window of
// the machine's load.
//
// Usage: shell_bench [RUNS] [IDLE_SECONDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "harness/child.h"
#include "harness/desktop_session.h"
#include "harness/event_log.h"
#include "harness/figures.h"
#include "harness/proc_stats.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStartLimit = 30s;
constexpr auto kExitLimit = 20s;
// Lets the page's paint and the helpers' start settle before a measurement.
constexpr auto kSettle = 2s;
constexpr int kStartUpPairsPerRun = 3;

const fs::path kHostScript = fs::path(PAYLOAD_DIR) / "scripts/native-shell-host.mjs";

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

fs::path private_directory(const TempDir& dir, const char* name) {
  const fs::path path = dir / name;
  fs::create_directory(path);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// A program showing the reference host's page: the shell with the host it
// started, or the floor's own host with bare_webview on its page. Members go
// in reverse order, so the processes end before their directory goes.
struct ShownPage {
  TempDir dir;
  EventLog log{dir / "events.log"};
  std::unique_ptr<Child> host;  // the floor's own; the shell's is its grandchild
  std::unique_ptr<Child> program;
  pid_t host_pid = -1;
  std::string origin;
  double host_ready_ms = 0;     // the floor's host, exec to readiness line
  double first_request_ms = 0;  // exec to the page's request (the floor: plus its host's readiness)
  double loaded_ms = 0;         // exec to the later of the page's two sub-resources served

  fs::path program_errors() const { return dir / "program.err"; }
};

// Says why a program could not show the page, with the end of its errors.
std::unique_ptr<ShownPage> failed_to_show(const char* what, const fs::path& errors) {
  std::ifstream in(errors);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  constexpr std::size_t kShown = 2000;
  std::fprintf(stderr, "shell_bench: %s; its standard error ends:\n%s\n", what,
               text.substr(text.size() > kShown ? text.size() - kShown : 0).c_str());
  return nullptr;
}

// Waits for the page's own request and its last sub-resource; false when the
// program ends first or at the time-out.
bool wait_for_page(ShownPage& shown) {
  const auto deadline = Clock::now() + kStartLimit;
  const auto wait = [&](const std::function<bool(const std::string&)>& match) {
    return shown.log.wait_for(match, deadline, &shown.program->watch());
  };
  const auto line_is = [&](std::string_view text) {
    return wait([&](const std::string& line) { return line == text; });
  };
  const auto ready = wait([](const std::string& line) { return line.starts_with("ready "); });
  const auto page = line_is("page");
  const auto style = line_is("served /app.css");
  const auto script = line_is("served /app.js");
  if (!ready || !page || !style || !script) return false;
  shown.origin = ready->text.substr(std::string_view("ready ").size());
  const auto started = shown.program->started_at();
  shown.first_request_ms = shown.host_ready_ms + ms_between(started, page->seen);
  shown.loaded_ms = shown.host_ready_ms + ms_between(started, std::max(style->seen, script->seen));
  return true;
}

std::unique_ptr<ShownPage> show_in_shell(const DesktopSession& session) {
  auto shown = std::make_unique<ShownPage>();
  const fs::path state = private_directory(shown->dir, "state");
  shown->program = std::make_unique<Child>(Child::Options{
      .argv = {QUENVAR_EXE},
      .environment = session.environment({"QUENVAR_PILOT_STATE_ROOT=" + state.string(),
                                          "QUENVAR_NATIVE_HOST_EVENT_LOG=" + shown->log.path().string()}),
      .stderr_path = shown->program_errors()});
  if (!wait_for_page(*shown)) return failed_to_show("the shell's page did not load", shown->program_errors());
  // The host runs below the shell's keeper and is the one that holds this state.
  const auto host = find_descendant_with_argument(shown->program->pid(), state.string());
  if (!host) return failed_to_show("the shell's host was not found", shown->program_errors());
  shown->host_pid = *host;
  return shown;
}

// The floor's start-up adds its host's readiness time to the bare program's
// own, since the shell must have the one before it can begin the other.
std::unique_ptr<ShownPage> show_in_floor(const DesktopSession& session, int run) {
  auto shown = std::make_unique<ShownPage>();
  const fs::path state = private_directory(shown->dir, "state");
  const auto environment = session.environment({"QUENVAR_NATIVE_INSTANCE=bench-" + std::to_string(run),
                                                "QUENVAR_NATIVE_HOST_EVENT_LOG=" + shown->log.path().string()});
  shown->host = std::make_unique<Child>(
      Child::Options{.argv = {NODE_EXE, kHostScript.string(), state.string(), "--installed-assets"},
                     .environment = environment,
                     .pipe_stdin = true,
                     .pipe_stdout = true,
                     .stderr_path = shown->dir / "host.err"});
  const auto ready = shown->host->read_line(Clock::now() + kStartLimit);
  if (!ready) return failed_to_show("the host gave no readiness line", shown->dir / "host.err");
  shown->host_pid = shown->host->pid();
  shown->host_ready_ms = ms_between(shown->host->started_at(), ready->second);
  const std::string origin = nlohmann::json::parse(ready->first).at("origin");
  shown->program = std::make_unique<Child>(
      Child::Options{.argv = {BARE_WEBVIEW, origin + "/", private_directory(shown->dir, "profile").string(),
                              std::to_string(shown->host_pid)},
                     .environment = environment,
                     .stderr_path = shown->program_errors()});
  if (!wait_for_page(*shown)) return failed_to_show("the bare page did not load", shown->program_errors());
  return shown;
}

// Asks the host to exit 0 through its page's close endpoint, as the page does,
// and gives the time from the host's end to the program's.
std::optional<double> close_and_time_exit(ShownPage& shown) {
  const ProcessWatch host(shown.host_pid);
  const std::string authority = shown.origin.substr(std::string_view("http://").size());
  const auto port = static_cast<std::uint16_t>(std::stoi(authority.substr(authority.rfind(':') + 1)));
  const auto response =
      http_exchange(port, http_request("POST", "/close", {"Host: " + authority, "Origin: " + shown.origin}));
  if (!host.valid() || !response || response->status != 204) return std::nullopt;
  const ProcessWatch* watches[] = {&host, &shown.program->watch()};
  const auto ends = wait_for_ends(watches, Clock::now() + kExitLimit);
  shown.program->wait(Clock::now() + kExitLimit);
  if (!ends[0] || !ends[1]) return std::nullopt;
  return ms_between(*ends[0], *ends[1]);
}

struct Figures {
  Figure first_request{"Start-up: exec → page's first request", "ms", "≤ 1.05 × floor", {}, {}};
  Figure loaded{"Start-up: exec → page loaded (last sub-resource served)", "ms", "≤ 1.05 × floor", {}, {}};
  Figure exit_latency{"Host exit → process exit", "ms", "< 150 ms", {}, {}};
  Figure idle_cpu;
  Figure resident;
};

// One shell and one floor start-up, back to back, each then closed through
// its host; the floor goes first in odd runs.
bool start_and_exit(const DesktopSession& session, int run, Figures& figures) {
  std::unique_ptr<ShownPage> shell;
  std::unique_ptr<ShownPage> floor;
  std::optional<double> shell_exit;
  std::optional<double> floor_exit;
  for (const bool shell_turn : {run % 2 == 0, run % 2 != 0}) {
    auto& shown = shell_turn ? shell : floor;
    shown = shell_turn ? show_in_shell(session) : show_in_floor(session, run);
    if (!shown) return false;
    std::this_thread::sleep_for(kSettle);
    (shell_turn ? shell_exit : floor_exit) = close_and_time_exit(*shown);
  }
  if (!shell_exit || !floor_exit) {
    std::fprintf(stderr, "shell_bench: run %d: a program did not exit after its host\n", run);
    return false;
  }
  std::fprintf(stderr,
               "run %d start-up: shell %.1f ms to the request, %.1f ms loaded; floor %.1f + %.1f ms to the request, "
               "%.1f ms loaded; exit after host: shell %.1f ms, floor %.1f ms\n",
               run, shell->first_request_ms, shell->loaded_ms, floor->host_ready_ms,
               floor->first_request_ms - floor->host_ready_ms, floor->loaded_ms, *shell_exit, *floor_exit);
  if (run == 0) return true;  // warms the caches (fonts, binaries, the page's) for the rest
  figures.first_request.add(shell->first_request_ms, floor->first_request_ms);
  figures.loaded.add(shell->loaded_ms, floor->loaded_ms);
  figures.exit_latency.add(*shell_exit, *floor_exit);
  return true;
}

// The shell and the floor open side by side over one idle window: CPU time of
// the two window processes alone (not WebKit's helpers), then their memory.
bool idle_side_by_side(const DesktopSession& session, int run, std::chrono::seconds idle, Figures& figures) {
  const auto shell = show_in_shell(session);
  const auto floor = shell ? show_in_floor(session, run) : nullptr;
  if (!shell || !floor) return false;
  std::this_thread::sleep_for(kSettle);
  const auto cpu = cpu_use_over({shell->program->pid(), floor->program->pid()}, idle);
  const auto shell_kib = resident_kib(shell->program->pid());
  const auto floor_kib = resident_kib(floor->program->pid());
  close_and_time_exit(*shell);
  close_and_time_exit(*floor);
  if (!cpu[0] || !cpu[1] || !shell_kib || !floor_kib) return false;
  std::fprintf(stderr, "run %d idle: CPU shell %.4f %%, floor %.4f %%; RSS shell %.1f MiB, floor %.1f MiB\n", run,
               *cpu[0], *cpu[1], *shell_kib / 1024.0, *floor_kib / 1024.0);
  figures.idle_cpu.add(*cpu[0], *cpu[1]);
  figures.resident.add(*shell_kib / 1024.0, *floor_kib / 1024.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::chrono::seconds idle(argc > 2 ? std::atoi(argv[2]) : 10);
  const DesktopSession session;
  if (session.error()) {
    std::fprintf(stderr, "shell_bench: %s\n", session.error()->c_str());
    return 1;
  }
  const std::string window = std::to_string(idle.count()) + " s";
  Figures figures;
  figures.idle_cpu = {"Idle CPU over " + window + " (user+system)", "% of a core", "< 0.2 %", {}, {}};
  figures.resident = {"Resident memory after " + window + " idle (VmRSS)", "MiB", "—", {}, {}};
  int failures = 0;
  for (int run = 0; run <= runs * kStartUpPairsPerRun; ++run) {
    failures += start_and_exit(session, run, figures) ? 0 : 1;
  }
  for (int run = 1; run <= runs; ++run) failures += idle_side_by_side(session, run, idle, figures) ? 0 : 1;
  for (const Figure* figure :
       {&figures.first_request, &figures.loaded, &figures.exit_latency, &figures.idle_cpu, &figures.resident}) {
    print_row(*figure);
  }
  return failures == 0 ? 0 : 1;
}

// The shell's window figures, each run beside its floor on one private
// display: start-up (exec to the page's first request and to its last
// sub-resource), host exit to process exit, and idle cost. The floor is the
// reference host alone to its readiness line plus a bare GTK + WebKitGTK
// program (bare_webview) loading the same page from such a host.
//
// Usage: shell_bench [RUNS] [IDLE_SECONDS]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
// Lets the page's paint and the helpers' start settle before the idle window.
constexpr auto kSettle = 2s;

const fs::path kHostScript = fs::path(PAYLOAD_DIR) / "scripts/native-shell-host.mjs";

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// What one program did in one run; its start-up is measured from its exec.
struct WindowRun {
  double host_ready_ms = 0;  // the floor's host alone; the shell's is inside its start-up
  double first_request_ms = 0;
  double loaded_ms = 0;
  double idle_cpu_percent = 0;
  double resident_mib = 0;
  double exit_after_host_ms = 0;
};

struct PageTimes {
  std::string origin;  // from the host's readiness record
  Clock::time_point first_request;
  Clock::time_point loaded;
};

// The page's own request, then the later of its two sub-resources served.
std::optional<PageTimes> wait_for_page(EventLog& log, const Child& program) {
  const auto deadline = Clock::now() + kStartLimit;
  const auto wait = [&](const std::function<bool(const std::string&)>& match) {
    return log.wait_for(match, deadline, &program.watch());
  };
  const auto line_is = [&](std::string_view text) { return wait([&](const std::string& line) { return line == text; }); };
  const auto ready = wait([](const std::string& line) { return line.starts_with("ready "); });
  const auto page = line_is("page");
  const auto style = line_is("served /app.css");
  const auto script = line_is("served /app.js");
  if (!ready || !page || !style || !script) return std::nullopt;
  return PageTimes{ready->text.substr(std::string_view("ready ").size()), page->seen,
                   std::max(style->seen, script->seen)};
}

struct IdleCost {
  double cpu_percent;
  double resident_mib;
};

std::optional<IdleCost> measure_idle(pid_t pid, std::chrono::seconds window) {
  std::this_thread::sleep_for(kSettle);
  const auto before = cpu_time(pid);
  const auto from = Clock::now();
  std::this_thread::sleep_for(window);
  const auto after = cpu_time(pid);
  const auto to = Clock::now();
  const auto resident = resident_kib(pid);
  if (!before || !after || !resident) return std::nullopt;
  const double cpu_us = static_cast<double>((*after - *before).count());
  return IdleCost{100.0 * cpu_us / std::chrono::duration<double, std::micro>(to - from).count(),
                  static_cast<double>(*resident) / 1024.0};
}

std::uint16_t port_of(const std::string& origin) {
  return static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
}

// Asks the host to exit 0 through its page's close endpoint, as the page
// itself does, and gives the time from the host's end to the program's.
std::optional<double> exit_after_host(pid_t host_pid, const Child& program, const std::string& origin) {
  const ProcessWatch host(host_pid);
  if (!host.valid()) return std::nullopt;
  const std::string request =
      http_request("POST", "/close", {"Host: " + origin.substr(std::string_view("http://").size()), "Origin: " + origin});
  const auto response = http_exchange(port_of(origin), request);
  if (!response || response->status != 204) return std::nullopt;
  const ProcessWatch* watches[] = {&host, &program.watch()};
  const auto ends = wait_for_ends(watches, Clock::now() + kExitLimit);
  if (!ends[0] || !ends[1]) return std::nullopt;
  return ms_between(*ends[0], *ends[1]);
}

fs::path private_directory(const TempDir& dir, const char* name) {
  const fs::path path = dir / name;
  fs::create_directory(path);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

void report_failure(const char* what, const fs::path& stderr_log) {
  std::fprintf(stderr, "shell_bench: %s; its standard error:\n", what);
  std::system(("tail -n 20 '" + stderr_log.string() + "' >&2").c_str());
}

std::optional<WindowRun> run_shell(const DesktopSession& session, std::chrono::seconds idle) {
  const TempDir dir;
  const fs::path state = private_directory(dir, "state");
  EventLog log(dir / "events.log");
  Child shell({.argv = {QUENVAR_EXE},
               .environment = session.environment(
                   {"QUENVAR_PILOT_STATE_ROOT=" + state.string(), "QUENVAR_NATIVE_HOST_EVENT_LOG=" + log.path().string()}),
               .stderr_path = dir / "shell.err"});
  const auto page = wait_for_page(log, shell);
  if (!page) return report_failure("the shell's page did not load", dir / "shell.err"), std::nullopt;
  const auto host_pid = find_descendant_with_argument(shell.pid(), state.string());
  const auto cost = measure_idle(shell.pid(), idle);
  if (!host_pid || !cost) return report_failure("the shell's host was not found", dir / "shell.err"), std::nullopt;
  const auto exit_ms = exit_after_host(*host_pid, shell, page->origin);
  if (!exit_ms) return report_failure("the shell did not exit after its host", dir / "shell.err"), std::nullopt;
  shell.wait(Clock::now() + kExitLimit);
  return WindowRun{0, ms_between(shell.started_at(), page->first_request), ms_between(shell.started_at(), page->loaded),
                   cost->cpu_percent, cost->resident_mib, *exit_ms};
}

// The floor's start-up is the host's own (exec to readiness line) plus the
// bare program's (exec to the page's request and load), since the shell must
// do the one before the other.
std::optional<WindowRun> run_floor(const DesktopSession& session, std::chrono::seconds idle, int run) {
  const TempDir dir;
  const fs::path state = private_directory(dir, "state");
  EventLog log(dir / "events.log");
  const std::vector<std::string> environment = session.environment(
      {"QUENVAR_NATIVE_INSTANCE=bench-" + std::to_string(run), "QUENVAR_NATIVE_HOST_EVENT_LOG=" + log.path().string()});
  Child host({.argv = {NODE_EXE, kHostScript.string(), state.string(), "--installed-assets"},
              .environment = environment,
              .pipe_stdin = true,
              .pipe_stdout = true,
              .stderr_path = dir / "host.err"});
  const auto ready = host.read_line(Clock::now() + kStartLimit);
  if (!ready) return report_failure("the host gave no readiness line", dir / "host.err"), std::nullopt;
  const double host_ready_ms = ms_between(host.started_at(), ready->second);
  const std::string origin = nlohmann::json::parse(ready->first).at("origin");

  Child bare({.argv = {BARE_WEBVIEW, origin + "/", private_directory(dir, "profile").string(),
                       std::to_string(host.pid())},
              .environment = environment,
              .stderr_path = dir / "bare.err"});
  const auto page = wait_for_page(log, bare);
  if (!page) return report_failure("the bare program's page did not load", dir / "bare.err"), std::nullopt;
  const auto cost = measure_idle(bare.pid(), idle);
  if (!cost) return report_failure("the bare program vanished", dir / "bare.err"), std::nullopt;
  const auto exit_ms = exit_after_host(host.pid(), bare, origin);
  if (!exit_ms) return report_failure("the bare program did not exit after its host", dir / "bare.err"), std::nullopt;
  bare.wait(Clock::now() + kExitLimit);
  return WindowRun{host_ready_ms, host_ready_ms + ms_between(bare.started_at(), page->first_request),
                   host_ready_ms + ms_between(bare.started_at(), page->loaded), cost->cpu_percent,
                   cost->resident_mib, *exit_ms};
}

void log_run(int run, const char* who, const std::optional<WindowRun>& result) {
  if (!result) return;
  std::fprintf(stderr,
               "run %d %s: host ready %.1f ms, first request %.1f ms, loaded %.1f ms, exit after host %.1f ms, "
               "idle CPU %.3f %%, RSS %.1f MiB\n",
               run, who, result->host_ready_ms, result->first_request_ms, result->loaded_ms, result->exit_after_host_ms,
               result->idle_cpu_percent, result->resident_mib);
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
  const std::string idle_text = std::to_string(idle.count()) + " s";
  Figure first_request{"Start-up: exec → page's first request", "ms", "≤ 1.05 × floor", {}, {}};
  Figure loaded{"Start-up: exec → page loaded (last sub-resource served)", "ms", "≤ 1.05 × floor", {}, {}};
  Figure exit_latency{"Host exit → process exit", "ms", "< 150 ms", {}, {}};
  Figure idle_cpu{"Idle CPU over " + idle_text + " (utime+stime)", "% of a core", "< 0.2 %", {}, {}};
  Figure resident{"Resident memory after " + idle_text + " idle (VmRSS)", "MiB", "—", {}, {}};

  // The first pair only warms the caches (fonts, binaries) for the rest.
  for (int run = 0; run <= runs; ++run) {
    const auto shell = run_shell(session, run == 0 ? 0s : idle);
    const auto floor = run_floor(session, run == 0 ? 0s : idle, run);
    log_run(run, "shell", shell);
    log_run(run, "floor", floor);
    if (run == 0 || !shell || !floor) continue;
    first_request.add(shell->first_request_ms, floor->first_request_ms);
    loaded.add(shell->loaded_ms, floor->loaded_ms);
    exit_latency.add(shell->exit_after_host_ms, floor->exit_after_host_ms);
    idle_cpu.add(shell->idle_cpu_percent, floor->idle_cpu_percent);
    resident.add(shell->resident_mib, floor->resident_mib);
  }
  for (const Figure* figure : {&first_request, &loaded, &exit_latency, &idle_cpu, &resident}) print_row(*figure);
}

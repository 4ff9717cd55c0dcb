/*
 * Supports repeated fault runs: it tags a run's processes through an environment entry, finds and
 * kills the ones left behind, and supplies run counts, random moments and a report row. Settings
 * come from environment variables, and an unset one falls back to a default or turns the report
 * off.
 */
#include "support/fault_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "support/process_scan.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

}  // namespace

// Pid, random number and clock reading together keep marks of parallel or successive runs apart.
// entry_ is built from value_, so value_ must stay declared first.
RunMark::RunMark()
    : value_(std::to_string(::getpid()) + "-" + std::to_string(std::random_device()()) + "-" +
             std::to_string(Clock::now().time_since_epoch().count())),
      entry_(std::string(kName) + "=" + value_) {}

std::vector<int> RunMark::processes() const { return processes_with_environment(entry_); }

std::vector<std::string> RunMark::left_after(std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::vector<int> left;
  while (!(left = processes()).empty() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::vector<std::string> described;
  for (const int pid : left) {
    // A process may end between the scan and this lookup; its program is then described as an
    // empty path instead of throwing.
    std::error_code ignored;
    const auto program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
    described.push_back(std::to_string(pid) + " " + program.string() + " parent " + std::to_string(parent_of(pid)));
  }
  // Scans again by mark and not by the pids in left, so a process started since the last look is
  // included.
  kill_processes_with_environment(entry_);
  return described;
}

int fault_count(std::string_view name, int bounded) {
  const char* value = std::getenv(("QUENVAR_FAULT_" + std::string(name)).c_str());
  if (value == nullptr) return bounded;
  int count = 0;
  const std::string_view text(value);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The whole text must be a positive int: "12" gives 12, while "12x", "0", "-3" or an overflowing
  // number gives bounded.
  return error == std::errc() && end == text.data() + text.size() && count > 0 ? count : bounded;
}

std::mt19937_64 seeded_random() {
  std::uint64_t seed = std::random_device()();
  if (const char* value = std::getenv("QUENVAR_FAULT_SEED")) seed = std::strtoull(value, nullptr, 10);
  // Printed as an assignment that can be put back into the environment; the same sequence of draws
  // then repeats.
  std::cout << "QUENVAR_FAULT_SEED=" << seed << std::endl;
  return std::mt19937_64(seed);
}

std::chrono::microseconds random_moment(std::mt19937_64& random, std::chrono::microseconds most) {
  return std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, most.count())(random));
}

void report_fault_figures(std::string_view row, int runs, int processes_left, int failures) {
  const char* path = std::getenv("QUENVAR_FAULT_REPORT");
  if (path == nullptr) return;
  const std::string line = std::string(row) + "\t" + std::to_string(runs) + "\t" + std::to_string(processes_left) +
                           "\t" + std::to_string(failures) + "\n";
  // One write on an appending descriptor: rows of tests that run side by
  // side do not mix.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // A report that cannot be opened is skipped without failing the test.
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  // The name keeps its equals sign: "LANG=C" gives "LANG=", so an extra "LANG=C" displaces an
  // inherited "LANG=pt" but not "LANGUAGE=pt".
  const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const bool replaced = std::ranges::any_of(extra, [&](const std::string& e) { return name_of(e) == name_of(text); });
    if (!replaced) environment.emplace_back(text);
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

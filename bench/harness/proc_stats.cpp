/*
 * Reads the CPU time, memory, arguments and children of processes, mostly from text files under
 * /proc. A process may end at any moment, so one that is gone yields an empty optional or list.
 * find_descendant_with_argument walks the tree with child_processes and command_line, and
 * cpu_use_over calls cpu_time before and after a sleep.
 */
#include "harness/proc_stats.h"

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<std::chrono::nanoseconds> cpu_time(pid_t pid) {
  clockid_t clock;
  timespec now{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0) return std::nullopt;
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::optional<long> resident_kib(pid_t pid) {
  std::istringstream status(proc_file(pid, "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

std::vector<pid_t> child_processes(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  // With the error argument, a process that is gone gives an empty range instead of an exception.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    // Each thread's file lists that thread's own children, so all threads have to be read.
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) children.push_back(child);
  }
  return children;
}

std::vector<std::string> command_line(pid_t pid) {
  const std::string text = proc_file(pid, "cmdline");
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < text.size();) {
    // A null ends each argument: "a\0b\0" is cut at 1 and 3, then start reaches the size, 4, and
    // the loop stops without adding an empty argument.
    const std::size_t end = text.find('\0', start);
    arguments.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

std::optional<pid_t> find_descendant_with_argument(pid_t root, const std::string& argument) {
  std::vector<pid_t> queue = child_processes(root);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const auto arguments = command_line(queue[i]);
    if (std::ranges::find(arguments, argument) != arguments.end()) return queue[i];
    const auto below = child_processes(queue[i]);
    // Grows the vector during the loop, which is why the loop goes by index: iterators might not
    // survive it.
    queue.insert(queue.end(), below.begin(), below.end());
  }
  return std::nullopt;
}

std::vector<std::optional<double>> cpu_use_over(const std::vector<pid_t>& pids, std::chrono::seconds window) {
  std::vector<std::optional<std::chrono::nanoseconds>> before;
  for (const pid_t pid : pids) before.push_back(cpu_time(pid));
  const auto from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(window);
  std::vector<std::optional<double>> use;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    const auto after = cpu_time(pids[i]);
    // Measured for each process, so one that is read later is divided by its own, longer time. 50
    // ms of CPU time in 10 s gives 0.5.
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - from;
    use.push_back(before[i] && after
                      ? std::optional(100.0 * static_cast<double>((*after - *before[i]).count()) / elapsed.count())
                      : std::nullopt);
  }
  return use;
}

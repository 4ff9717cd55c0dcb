#include "harness/proc_stats.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<std::chrono::microseconds> cpu_time(pid_t pid) {
  const std::string stat = proc_file(pid, "stat");
  // The command name may hold spaces and parentheses: fields follow the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;  // state .. cmajflt
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  if (!(fields >> utime >> stime)) return std::nullopt;
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  return std::chrono::microseconds((utime + stime) * 1'000'000ULL / static_cast<unsigned long long>(ticks_per_second));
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
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child = 0; in >> child;) children.push_back(child);
  }
  return children;
}

std::vector<std::string> command_line(pid_t pid) {
  const std::string text = proc_file(pid, "cmdline");
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < text.size();) {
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
    queue.insert(queue.end(), below.begin(), below.end());
  }
  return std::nullopt;
}

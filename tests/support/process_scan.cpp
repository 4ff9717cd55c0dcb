#include "support/process_scan.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "support/files.h"

namespace {

bool is_zombie(const std::filesystem::path& proc_entry) {
  const std::string stat = read_file(proc_entry / "stat");
  const auto end_of_name = stat.rfind(')');
  return end_of_name != std::string::npos && stat.compare(end_of_name, 4, ") Z ") == 0;
}

}  // namespace

std::vector<int> processes_mentioning(std::string_view text) {
  std::vector<int> found;
  std::error_code error;
  // Entries come and go while the folder is read: no step may throw.
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    const std::string command = read_file(entry.path() / "cmdline");
    if (command.find(text) != std::string::npos && !is_zombie(entry.path())) found.push_back(pid);
  }
  return found;
}

bool none_left_mentioning(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!processes_mentioning(text).empty()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

int parent_of(int pid) {
  // The command name may hold spaces and parentheses: the fields after it
  // start behind its last ')', with the state, then the parent.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto end_of_name = stat.rfind(')');
  return end_of_name == std::string::npos || stat.size() < end_of_name + 4 ? -1
                                                                         : std::atoi(stat.c_str() + end_of_name + 4);
}

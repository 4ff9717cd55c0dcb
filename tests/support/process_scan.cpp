/*
 * Finds processes by reading /proc, and kills or waits for those it finds. The two searches share
 * one walk over the numeric entries and differ only in the test they pass: text in the command
 * line, or an exact entry in the environment. Each result is a snapshot, so a listed process may
 * be gone by the time a caller uses its id. The kill therefore checks again, and the wait repeats
 * the whole scan.
 */
#include "support/process_scan.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "support/files.h"

namespace {

bool is_zombie(const std::filesystem::path& proc_entry) {
  const std::string stat = read_file(proc_entry / "stat");
  // The name in parentheses may itself hold a ')', so the last one counts. In "12 (a) b) Z 1" the
  // comparison starts at the second ')' and finds the state Z.
  const auto end_of_name = stat.rfind(')');
  return end_of_name != std::string::npos && stat.compare(end_of_name, 4, ") Z ") == 0;
}

// The live processes but this one whose /proc entry passes the test.
template <typename Test>
std::vector<int> live_processes_where(Test test) {
  std::vector<int> found;
  std::error_code error;
  // Entries come and go while the folder is read: no step may throw.
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    // Folders of processes have names of digits only; other entries such as "self" or "meminfo"
    // are passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    if (test(entry.path()) && !is_zombie(entry.path())) found.push_back(pid);
  }
  return found;
}

bool environment_holds(const std::filesystem::path& proc_entry, std::string_view entry) {
  const std::string block = read_file(proc_entry / "environ");
  for (std::size_t at = 0; at < block.size();) {
    // Entries end in a NUL, and the last one may lack it: the end of the block then serves. "A=1",
    // NUL, "B=2" gives the ranges 0 to 3 and 4 to 7. Comparing whole entries keeps "A=1" from
    // matching "A=10".
    const std::size_t end = std::min(block.find('\0', at), block.size());
    if (std::string_view(block).substr(at, end - at) == entry) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::vector<int> processes_mentioning(std::string_view text) {
  return live_processes_where([text](const std::filesystem::path& proc_entry) {
    return read_file(proc_entry / "cmdline").find(text) != std::string::npos;
  });
}

std::vector<int> processes_with_environment(std::string_view entry) {
  return live_processes_where(
      [entry](const std::filesystem::path& proc_entry) { return environment_holds(proc_entry, entry); });
}

void kill_processes_with_environment(std::string_view entry) {
  for (const int pid : processes_with_environment(entry)) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // The open fails when the process has ended since the scan; there is nothing left to kill
    // then.
    if (pidfd < 0) continue;
    if (environment_holds("/proc/" + std::to_string(pid), entry)) {
      ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    }
    ::close(pidfd);
  }
}

bool none_left_mentioning(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The scan comes before the deadline check, so even a time-out of zero gets one full look.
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
  // In "7 (sh) S 1" the last ')' is at 5, the state at 7 and the parent at 9, hence the 4. atoi
  // stops at the space behind the number.
  return end_of_name == std::string::npos || stat.size() < end_of_name + 4 ? -1
                                                                         : std::atoi(stat.c_str() + end_of_name + 4);
}

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/keeper_parts.h"
#include "platform/posix/signal_safe.h"

namespace platform::keeper {

void reap_ended(Keeper& keeper) {
  // Every child the keeper has belongs to the job, so it reaps any of them.
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    if (pid != keeper.child) continue;
    keeper.child_reaped = true;
    [[maybe_unused]] const ssize_t sent = ::write(kStatusFd, &status, sizeof status);
    ::close(kStatusFd);
  }
}

bool has_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

namespace {

constexpr pid_t kLargestPid = 0x3fffffff;

void kill_one(pid_t pid, SweepResult& result) {
  if (::kill(pid, SIGKILL) == 0) {
    ++result.signalled;
  } else if (errno == EPERM) {
    ++result.unkillable;
  }
}

// The keeper is single-threaded, so its one task's children file lists every
// child it has; false when the kernel keeps no such file or it cannot be read.
bool kill_listed_children(SweepResult& result) {
  const int file = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char text[4096];
  pid_t pid = 0;
  bool in_number = false;
  bool read_all = false;
  for (;;) {
    const ssize_t length = ::read(file, text, sizeof text);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) {
      read_all = length == 0;
      break;
    }
    for (ssize_t i = 0; i < length; ++i) {
      if (text[i] >= '0' && text[i] <= '9') {
        // -1 marks a number too long to be a process id: never signalled.
        if (pid >= 0) pid = pid > kLargestPid / 10 ? -1 : pid * 10 + (text[i] - '0');
        in_number = true;
      } else if (in_number) {
        if (pid > 0) kill_one(pid, result);
        pid = 0;
        in_number = false;
      }
    }
  }
  if (in_number && pid > 0) kill_one(pid, result);
  ::close(file);
  return read_all;
}

}  // namespace

SweepResult kill_children_by_scan(const Keeper& keeper) {
  SweepResult result;
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return result;
  alignas(dirent64) char entries[4096];
  for (;;) {
    const ssize_t length = ::getdents64(proc, entries, sizeof entries);
    if (length <= 0) break;
    for (ssize_t offset = 0; offset < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
      offset += entry->d_reclen;
      const pid_t pid = signal_safe::parse_pid(entry->d_name);
      if (pid > 0 && signal_safe::parent_of(proc, entry->d_name) == keeper.self) kill_one(pid, result);
    }
  }
  ::close(proc);
  return result;
}

// Only children that the keeper has not reaped are signalled, so no process
// id can have been reused by the time of the kill.
SweepResult kill_children(const Keeper& keeper) {
  SweepResult listed;
  return kill_listed_children(listed) ? listed : kill_children_by_scan(keeper);
}

}  // namespace platform::keeper

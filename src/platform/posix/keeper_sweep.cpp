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

// Only children that the keeper has not reaped are signalled, so no process
// id can have been reused by the time of the kill.
SweepResult kill_children(const Keeper& keeper) {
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
      if (pid <= 0 || signal_safe::parent_of(proc, entry->d_name) != keeper.self) continue;
      if (::kill(pid, SIGKILL) == 0) {
        ++result.signalled;
      } else if (errno == EPERM) {
        ++result.unkillable;
      }
    }
  }
  ::close(proc);
  return result;
}

}  // namespace platform::keeper

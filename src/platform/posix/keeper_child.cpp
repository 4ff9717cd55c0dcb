#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/keeper_parts.h"
#include "platform/posix/signal_safe.h"

namespace platform::keeper {
namespace {

constexpr int kChildFailedExit = 127;
// The report pipe's number in the child, right above its streams.
constexpr int kChildReportFd = 3;

[[noreturn]] void fail(int report_fd, int error) {
  signal_safe::write_report(report_fd, ReportKind::exec_failed, error);
  ::_exit(kChildFailedExit);
}

}  // namespace

void run_child(const KeeperStart& start, pid_t keeper) {
  // The death signal follows the keeper; a keeper that died before the prctl
  // would never send it, hence the check.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) fail(kReportFd, errno);
  if (::getppid() != keeper) fail(kReportFd, ESRCH);
  signal_safe::reset_signal_dispositions();
  if (::dup2(kChildStdinFd, 0) < 0 || ::dup2(kChildStdoutFd, 1) < 0 || ::dup2(kChildStderrFd, 2) < 0 ||
      ::dup3(kReportFd, kChildReportFd, O_CLOEXEC) < 0) {
    fail(kReportFd, errno);
  }
  signal_safe::close_from(kChildReportFd + 1, start.open_file_limit);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(start.path, start.argv, start.envp);
  fail(kChildReportFd, errno);
}

}  // namespace platform::keeper

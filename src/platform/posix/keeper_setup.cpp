#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/keeper_parts.h"
#include "platform/posix/signal_safe.h"

namespace platform {
namespace {

using namespace keeper;

// Above every number the keeper places its descriptors on, so that placing one
// never overwrites another that is still to be placed.
constexpr int kRaiseFloor = 64;
constexpr int kStartFailedExit = 1;

[[noreturn]] void fail_start(int report_fd, int error) {
  signal_safe::write_report(report_fd, ReportKind::keeper_failed, error);
  ::_exit(kStartFailedExit);
}

void ignore_sigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

// Standard streams on /dev/null: the keeper writes nowhere.
bool null_standard_streams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (null != fd && ::dup2(null, fd) < 0) return false;
  }
  if (null > 2) ::close(null);
  return true;
}

// A fork without exec keeps every descriptor, close-on-exec or not: the keeper
// keeps exactly its own, each on its fixed number, and closes the rest.
void place_descriptors(const KeeperStart& start) {
  int raised[kKeptCount];
  for (int i = 0; i < kKeptCount; ++i) {
    raised[i] = ::fcntl(start.descriptors[i], F_DUPFD_CLOEXEC, kRaiseFloor);
    if (raised[i] < 0) fail_start(start.descriptors[kReportFd - kControlFd], errno);
  }
  const int raised_report = raised[kReportFd - kControlFd];
  for (int i = 0; i < kKeptCount; ++i) {
    if (::dup3(raised[i], kControlFd + i, O_CLOEXEC) < 0) fail_start(raised_report, errno);
  }
  if (!null_standard_streams()) fail_start(raised_report, errno);
  signal_safe::close_from(kFirstFreeFd, start.open_file_limit);
}

// Its own session, so that a terminal's interrupt or hang-up reaches only the
// owner; the subreaper of every orphan of the tree; signals read as events.
void become_keeper(Keeper& keeper) {
  if (::setsid() < 0) fail_start(kReportFd, errno);
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) < 0) fail_start(kReportFd, errno);
  sigset_t events;
  sigemptyset(&events);
  const int watched[] = {SIGCHLD, SIGTERM, SIGINT, SIGHUP};
  for (const int signal : watched) sigaddset(&events, signal);
  keeper.signals = ::signalfd(-1, &events, SFD_CLOEXEC | SFD_NONBLOCK);
  if (keeper.signals < 0) fail_start(kReportFd, errno);
  keeper.self = ::getpid();
}

// _Fork, not fork: no other library's fork handlers run in the keeper.
void start_child(Keeper& keeper, const KeeperStart& start) {
  const pid_t child = ::_Fork();
  if (child == 0) run_child(start, keeper.self);
  if (child < 0) fail_start(kReportFd, errno);
  keeper.child = child;
  signal_safe::write_report(kReportFd, ReportKind::child_forked, 0);
  // From now on only the child holds these: the owner sees the end of the
  // child's output, and writes to a dead child fail.
  const int childs_only[] = {kChildStdinFd, kChildStdoutFd, kChildStderrFd, kReportFd};
  for (const int fd : childs_only) ::close(fd);
}

}  // namespace

void run_keeper(const KeeperStart& start) {
  signal_safe::reset_signal_dispositions();
  ignore_sigpipe();
  place_descriptors(start);
  Keeper keeper;
  become_keeper(keeper);
  start_child(keeper, start);
  serve(keeper);
}

}  // namespace platform

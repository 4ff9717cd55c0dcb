#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/child_state.h"
#include "platform/posix/keeper.h"
#include "platform/posix/start_parts.h"
#include "platform/posix/unique_fd.h"

namespace platform {
namespace {

using keeper::Report;
using keeper::ReportKind;

std::error_code os_error(int error) { return {error, std::system_category()}; }

// The keeper's ends of its channels until the fork; the owner drops them
// right after it.
struct KeeperEnds {
  UniqueFd control;
  Pipe status;
  UniqueFd owner;
  Pipe report;
};

// The owner's ends.
struct OwnerEnds {
  UniqueFd control;
  Pipe status;
  Pipe report;
};

std::expected<void, std::error_code> make_channels(KeeperEnds& keeper, OwnerEnds& owner) {
  int control[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) return std::unexpected(os_error(errno));
  owner.control = UniqueFd(control[0]);
  keeper.control = UniqueFd(control[1]);
  auto status = make_pipe();
  if (!status) return std::unexpected(status.error());
  owner.status = std::move(status->read);
  keeper.status = std::move(status->write);
  auto report = make_pipe();
  if (!report) return std::unexpected(report.error());
  owner.report = std::move(report->read);
  keeper.report = std::move(report->write);
  // Opened before the fork: the keeper's way to see this process die, which
  // PR_SET_PDEATHSIG cannot give (it follows the forking thread).
  // (The C library's pidfd_open declaration lacks C linkage in C++.)
  keeper.owner = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
  if (!keeper.owner.valid()) return std::unexpected(os_error(errno));
  return {};
}

long open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return static_cast<long>(limit.rlim_cur);
}

KeeperStart keeper_start(const ExecImage& image, const KeeperEnds& ends, const StreamPipes& streams) {
  return KeeperStart{image.path(),
                     image.argv(),
                     image.envp(),
                     {ends.control.get(), ends.status.native(), ends.owner.get(), streams.child_end(0),
                      streams.child_end(1), streams.child_end(2), ends.report.native()},
                     open_file_limit()};
}

// No handler of this process may run in the keeper before it resets them,
// hence every signal blocked across the fork.
std::expected<pid_t, std::error_code> fork_keeper(const KeeperStart& start) {
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t keeper = ::_Fork();
  if (keeper == 0) run_keeper(start);
  const int error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (keeper < 0) return std::unexpected(os_error(error));
  return keeper;
}

// Reads the report pipe to its end: the child forked and no failure reported
// means its exec succeeded.
std::expected<void, std::error_code> read_start_report(Pipe& report) {
  bool forked = false;
  for (;;) {
    Report message{};
    auto n = report.read({reinterpret_cast<char*>(&message), sizeof message});
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    if (*n != sizeof message) return std::unexpected(os_error(EIO));
    if (message.kind != ReportKind::child_forked) return std::unexpected(os_error(message.error != 0 ? message.error : EIO));
    forked = true;
  }
  if (!forked) return std::unexpected(os_error(ECHILD));
  return {};
}

}  // namespace

std::expected<ChildProcess, std::error_code> start_contained(const ExecImage& image, StreamPipes streams) {
  KeeperEnds keeper_ends;
  OwnerEnds owner_ends;
  if (auto made = make_channels(keeper_ends, owner_ends); !made) return std::unexpected(made.error());
  auto keeper = fork_keeper(keeper_start(image, keeper_ends, streams));
  keeper_ends = {};
  streams.child_stdin.close();
  streams.child_stdout.close();
  streams.child_stderr.close();
  if (!keeper) return std::unexpected(keeper.error());

  auto link = std::make_shared<KeeperLink>(*keeper, std::move(owner_ends.control));
  if (auto started = read_start_report(owner_ends.report); !started) {
    link->close();
    return std::unexpected(started.error());
  }
  auto state = std::make_unique<ChildProcess::State>();
  state->keeper = std::move(link);
  state->status = std::move(owner_ends.status);
  state->owns_job = true;
  return make_child(std::move(state), streams);
}

}  // namespace platform

/*
 * Sends the owner's one-byte commands over the control socket and turns the keeper's int replies
 * into error codes. request() holds the mutex from the send until the reply, so a thread never
 * reads the answer to another's command, and close() and ended() wait for the same mutex. Once
 * close() has reset control_, requests fail with no_such_process and ended() answers true.
 */
#include "platform/posix/keeper_link.h"

#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/posix/keeper_protocol.h"

namespace platform {
namespace {

std::error_code os_error(int error) { return {error, std::system_category()}; }

bool means_keeper_gone(const std::error_code& error) {
  return error == std::errc::no_such_process || error == std::errc::broken_pipe ||
         error == std::errc::connection_reset;
}

}  // namespace

std::expected<int, std::error_code> KeeperLink::request(char command) {
  std::lock_guard lock(mutex_);
  if (!control_.valid()) return std::unexpected(std::make_error_code(std::errc::no_such_process));
  // MSG_NOSIGNAL: a keeper that is gone is an error here, not a SIGPIPE.
  while (::send(control_.get(), &command, 1, MSG_NOSIGNAL) < 0) {
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
  int reply = 0;
  for (;;) {
    const ssize_t n = ::recv(control_.get(), &reply, sizeof reply, MSG_WAITALL);
    if (n == static_cast<ssize_t>(sizeof reply)) return reply;
    // End of stream, or fewer bytes than one int, counts as a keeper that is gone; kill_child()
    // turns that into success.
    if (n >= 0) return std::unexpected(std::make_error_code(std::errc::no_such_process));
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
}

std::expected<void, std::error_code> KeeperLink::kill_child() {
  const auto reply = request(keeper::kKillChild);
  if (!reply) {
    if (means_keeper_gone(reply.error())) return {};
    return std::unexpected(reply.error());
  }
  if (*reply != 0) return std::unexpected(os_error(*reply));
  return {};
}

std::expected<void, std::error_code> KeeperLink::terminate() {
  const auto reply = request(keeper::kTerminate);
  // Unlike in kill_child(), a keeper that is gone is an error here.
  if (!reply) return std::unexpected(reply.error());
  if (*reply != 0) return std::unexpected(os_error(*reply));
  return {};
}

void KeeperLink::close() {
  std::lock_guard lock(mutex_);
  if (!control_.valid()) return;
  const char command = keeper::kClose;
  [[maybe_unused]] const ssize_t sent = ::send(control_.get(), &command, 1, MSG_NOSIGNAL);
  control_.reset();
  // Bounded by the keeper's own time limit for ending the tree.
  int status = 0;
  while (::waitpid(keeper_, &status, 0) < 0 && errno == EINTR) {
  }
}

bool KeeperLink::ended() {
  std::lock_guard lock(mutex_);
  if (!control_.valid()) return true;
  siginfo_t info{};
  // WNOWAIT leaves an exited keeper unreaped, so close() can still wait for its pid. A running
  // keeper gives 0 with si_pid still 0.
  return ::waitid(P_PID, static_cast<id_t>(keeper_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid != 0;
}

}  // namespace platform

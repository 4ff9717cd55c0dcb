#pragma once

#include <sys/types.h>

#include <expected>
#include <mutex>
#include <system_error>

#include "platform/posix/unique_fd.h"

namespace platform {

// The owner's side of one keeper: its process and the control socket. Shared
// by the child handle (for a forced stop) and the job (terminate, release);
// thread-safe.
class KeeperLink {
 public:
  KeeperLink(pid_t keeper, UniqueFd control) : keeper_(keeper), control_(std::move(control)) {}
  KeeperLink(const KeeperLink&) = delete;
  KeeperLink& operator=(const KeeperLink&) = delete;
  ~KeeperLink() { close(); }

  pid_t keeper() const { return keeper_; }

  // SIGKILL to the real child. A keeper that is gone took the child with it.
  std::expected<void, std::error_code> kill_child();

  // SIGKILL to every process of the tree, answered once the tree has ended or
  // after about 1 s; the keeper goes on sweeping what is left.
  std::expected<void, std::error_code> terminate();

  // The release: the keeper ends the tree and exits, and is reaped here. Once
  // this returns no process of the tree is left. Idempotent.
  void close();

  // True once the keeper has exited or been released.
  bool ended();

 private:
  // Sends one command and returns the keeper's reply (0 or an errno value).
  std::expected<int, std::error_code> request(char command);

  std::mutex mutex_;
  const pid_t keeper_;
  UniqueFd control_;  // invalid once released
};

}  // namespace platform

#include <signal.h>
#include <spawn.h>

#include <cstring>

#include "platform/posix/child_state.h"
#include "platform/posix/start_parts.h"

namespace platform {
namespace {

std::error_code os_error(int error) { return {error, std::system_category()}; }

// Every signal back to its default and none blocked in the child, whatever
// this process ignores (SIGPIPE) or blocks.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    error_ = posix_spawnattr_init(&attributes_);
    if (error_ != 0) return;
    initialised_ = true;
    // Every signal, the C library's own included: sigfillset leaves those out,
    // and posix_spawn would then hand them to the program ignored.
    sigset_t all, none;
    std::memset(&all, 0xff, sizeof all);
    sigemptyset(&none);
    keep_first_error(posix_spawnattr_setsigdefault(&attributes_, &all));
    keep_first_error(posix_spawnattr_setsigmask(&attributes_, &none));
    keep_first_error(posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (initialised_) posix_spawnattr_destroy(&attributes_);
  }
  int error() const { return error_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  void keep_first_error(int error) {
    if (error_ == 0) error_ = error;
  }

  posix_spawnattr_t attributes_;
  bool initialised_ = false;
  int error_ = 0;
};

// The child's streams on 0, 1 and 2, and every other descriptor closed, also
// one that another thread opened without close-on-exec.
class SpawnActions {
 public:
  explicit SpawnActions(const StreamPipes& streams) {
    error_ = posix_spawn_file_actions_init(&actions_);
    if (error_ != 0) return;
    initialised_ = true;
    // A pipe end is placed even when it already has the stream's number: the
    // placing clears its close-on-exec flag.
    const bool piped = streams.child_stdin.valid();
    for (int stream = 0; piped && stream <= 2 && error_ == 0; ++stream) {
      error_ = posix_spawn_file_actions_adddup2(&actions_, streams.child_end(stream), stream);
    }
    if (error_ == 0) error_ = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (initialised_) posix_spawn_file_actions_destroy(&actions_);
  }
  int error() const { return error_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool initialised_ = false;
  int error_ = 0;
};

}  // namespace

std::expected<ChildProcess, std::error_code> start_plain(const ExecImage& image, StreamPipes streams) {
  const SpawnAttributes attributes;
  const SpawnActions actions(streams);
  if (attributes.error() != 0) return std::unexpected(os_error(attributes.error()));
  if (actions.error() != 0) return std::unexpected(os_error(actions.error()));
  pid_t pid = -1;
  // posix_spawn returns only once the exec has succeeded or failed.
  const int error = ::posix_spawn(&pid, image.path(), actions.get(), attributes.get(), image.argv(), image.envp());
  if (error != 0) return std::unexpected(os_error(error));
  auto state = std::make_unique<ChildProcess::State>();
  state->pid = pid;
  return make_child(std::move(state), streams);
}

}  // namespace platform

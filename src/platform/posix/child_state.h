#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/pipe.h"
#include "platform/posix/keeper_link.h"
#include "platform/process.h"

namespace platform {

// A plain child is this process's own and is reaped here by its pid. A
// contained child belongs to its keeper, which reaps it and sends its wait
// status on a pipe.
struct ChildProcess::State {
  pid_t pid = -1;  // plain only
  std::shared_ptr<KeeperLink> keeper;
  Pipe status;            // contained only: the keeper's report of the wait status
  bool owns_job = false;  // the job came with the start and has not been taken

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (owns_job) keeper->close();
  }

  bool contained() const { return keeper != nullptr; }

  // The raw wait status; nullopt when not blocking and still running.
  std::expected<std::optional<int>, std::error_code> wait_status(bool block);
  std::expected<void, std::error_code> kill();
};

}  // namespace platform

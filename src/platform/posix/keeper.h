#pragma once

#include "platform/posix/keeper_protocol.h"

namespace platform {

// Everything the keeper and the child need after the fork, prepared before it.
struct KeeperStart {
  const char* path;
  char* const* argv;
  char* const* envp;
  int descriptors[keeper::kKeptCount];  // the owner's numbers, in the order of the keeper's fixed ones
  long open_file_limit;
};

// The keeper's whole life, run in the child of a fork from the owner with all
// signals blocked: it starts the real child inside its job and serves the
// owner's commands until the job closes. Async-signal-safe only.
[[noreturn]] void run_keeper(const KeeperStart& start);

}  // namespace platform

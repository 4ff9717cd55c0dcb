#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/posix/keeper.h"

// The pieces of the keeper process, split by concern. Async-signal-safe only.

namespace platform::keeper {

struct Keeper {
  pid_t self = -1;
  pid_t child = -1;
  bool child_reaped = false;
  int signals = -1;      // signalfd: SIGCHLD, and SIGTERM, SIGINT, SIGHUP meaning "close"
  // Until when a terminate's sweeps still end re-parented orphans (monotonic
  // milliseconds); 0 when none are due.
  std::int64_t sweep_until_ms = 0;
};

struct SweepResult {
  int signalled = 0;
  int unkillable = 0;  // EPERM: a descendant that changed its identity
};

// Runs the real child: never returns.
[[noreturn]] void run_child(const KeeperStart& start, pid_t keeper);

// Serves the owner until the job closes: never returns.
[[noreturn]] void serve(Keeper& keeper);

// Reaps every child that has ended; the real child's status goes to the owner.
void reap_ended(Keeper& keeper);

// SIGKILL to every direct child not reaped yet, found from the keeper's own
// children file, or where the kernel keeps none by kill_children_by_scan.
SweepResult kill_children(const Keeper& keeper);
// The same from a scan of all of /proc.
SweepResult kill_children_by_scan(const Keeper& keeper);

bool has_children();

}  // namespace platform::keeper

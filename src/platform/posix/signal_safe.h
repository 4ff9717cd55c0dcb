#pragma once

#include <sys/types.h>

#include "platform/posix/keeper_protocol.h"

// Helpers for the code that runs between fork and exec, and for the keeper:
// async-signal-safe calls only, no allocation, no locks.

namespace platform::signal_safe {

// Closes every descriptor from first on; where close_range is refused, one by
// one up to limit (the soft RLIMIT_NOFILE, read before the fork).
void close_from(int first, long limit);

// Every handler back to the default.
void reset_signal_dispositions();

void write_report(int fd, keeper::ReportKind kind, int error);

// The decimal number that text spells, or -1 (not a number, or too large).
pid_t parse_pid(const char* text);

// The parent of a process from the "stat" file below dir (an open /proc), or
// -1 when it cannot be read.
pid_t parent_of(int proc_dir, const char* pid_text);

}  // namespace platform::signal_safe

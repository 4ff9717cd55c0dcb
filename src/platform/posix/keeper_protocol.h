#pragma once

// What the owner and its keeper say to each other, and where the keeper keeps
// its descriptors. Shared by both sides of the fork.

namespace platform::keeper {

// The keeper's descriptors, each on its fixed number, so that it can close
// everything else with one range.
inline constexpr int kControlFd = 3;  // socket: commands in, replies out
inline constexpr int kStatusFd = 4;   // pipe: the child's wait status, once
inline constexpr int kOwnerFd = 5;    // pidfd of the owner
inline constexpr int kChildStdinFd = 6;
inline constexpr int kChildStdoutFd = 7;
inline constexpr int kChildStderrFd = 8;
inline constexpr int kReportFd = 9;  // pipe: how the start went; closed on exec
inline constexpr int kKeptCount = 7;
inline constexpr int kFirstFreeFd = kControlFd + kKeptCount;

// Commands, one byte each. Kill and terminate are answered with one int (0 or
// an errno value); close is not answered: the keeper ends the tree and exits.
inline constexpr char kKillChild = 'k';
inline constexpr char kTerminate = 't';
inline constexpr char kClose = 'c';

enum class ReportKind : int { keeper_failed = 1, child_forked = 2, exec_failed = 3 };

// One message on the report pipe: a write of this size is atomic, so messages
// of the keeper and of the child never interleave. End of stream after
// child_forked and no failure means the exec succeeded.
struct Report {
  ReportKind kind;
  int error;
};

}  // namespace platform::keeper

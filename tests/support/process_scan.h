#pragma once

#include <chrono>
#include <string_view>
#include <vector>

// The live processes (zombies aside) whose command line holds text, this
// process excluded. Tests name their own temporary folders here, so only
// what they started can match.
std::vector<int> processes_mentioning(std::string_view text);

// True when none is left before the time-out.
bool none_left_mentioning(std::string_view text, std::chrono::milliseconds timeout);

// The live processes, this one excluded, whose environment holds the entry
// "NAME=value" exactly. Every descendant inherits it, whoever its parent
// becomes, so a value of the test's own finds what it started.
std::vector<int> processes_with_environment(std::string_view entry);

// Kills each of them, through a pidfd and only once the entry is seen again
// behind it, so that a process id reused meanwhile is never signalled.
void kill_processes_with_environment(std::string_view entry);

// The parent's process id, from /proc; -1 once the process has gone.
int parent_of(int pid);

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

// The parent's process id, from /proc; -1 once the process has gone.
int parent_of(int pid);

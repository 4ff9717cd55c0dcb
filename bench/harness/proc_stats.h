#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// What /proc says about one process.

// User plus system CPU time of all its threads so far.
std::optional<std::chrono::microseconds> cpu_time(pid_t pid);

// Its resident memory (VmRSS), in KiB.
std::optional<long> resident_kib(pid_t pid);

// The processes whose parent is pid, from the children files of its threads.
std::vector<pid_t> child_processes(pid_t pid);

// Its arguments, argv[0] first.
std::vector<std::string> command_line(pid_t pid);

// The first process below root (root excluded, breadth first) whose command
// line holds the argument; nothing when there is none.
std::optional<pid_t> find_descendant_with_argument(pid_t root, const std::string& argument);

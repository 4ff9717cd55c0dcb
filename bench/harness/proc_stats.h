#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// What /proc says about one process.

// User plus system CPU time of all its threads so far: the sum that
// /proc/<pid>/stat gives as utime+stime, read from the process's CPU clock to
// the nanosecond instead of in 10 ms ticks (a tick is 0.1 % of a 10 s window).
std::optional<std::chrono::nanoseconds> cpu_time(pid_t pid);

// Its resident memory (VmRSS), in KiB.
std::optional<long> resident_kib(pid_t pid);

// The processes whose parent is pid, from the children files of its threads.
std::vector<pid_t> child_processes(pid_t pid);

// Its arguments, argv[0] first.
std::vector<std::string> command_line(pid_t pid);

// The first process below root (root excluded, breadth first) whose command
// line holds the argument; nothing when there is none.
std::optional<pid_t> find_descendant_with_argument(pid_t root, const std::string& argument);

// Each process's CPU use over one window shared by all, in percent of one
// core; an empty slot for a process that could not be read.
std::vector<std::optional<double>> cpu_use_over(const std::vector<pid_t>& pids, std::chrono::seconds window);

#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// The outcome of a child process run to its end.
struct CapturedRun {
  bool exited = false;  // ended by exit within the time limit
  int exit_code = -1;
  std::string output;   // its standard output
};

// Runs program with exactly the given environment ("NAME=value" entries),
// standard input on /dev/null and standard error shared with the test.
// A child still running at the limit is killed.
CapturedRun run_captured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment,
                         std::chrono::milliseconds limit = std::chrono::seconds(30));

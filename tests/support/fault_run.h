#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// What the fault runs share: a mark that follows a run's processes, the
// number of runs, a reproducible source of random moments and the figures
// that scripts/reliability gathers.

// A "NAME=value" environment entry unique to one fault run. Every process
// that a marked process starts inherits it, whoever its parent becomes, so
// a scan of /proc finds what is left of the run's tree.
class RunMark {
 public:
  static constexpr std::string_view kName = "QUENVAR_FAULT_MARK";

  RunMark();

  const std::string& value() const { return value_; }
  const std::string& entry() const { return entry_; }

  // The live processes that carry the mark.
  std::vector<int> processes() const;
  // Waits until no marked process is left and describes what is left at the
  // time-out ("<pid> <program> parent <pid>"); whatever is left is then
  // killed, so that no run outlives its test.
  std::vector<std::string> left_after(std::chrono::milliseconds timeout) const;

 private:
  std::string value_;
  std::string entry_;
};

// The number of runs: QUENVAR_FAULT_<name> when it is a positive number (the
// long runs of scripts/reliability), else the bounded count that CI runs.
int fault_count(std::string_view name, int bounded);

// QUENVAR_FAULT_SEED when set, else a fresh seed; the seed is printed so that
// a failed run can be repeated.
std::mt19937_64 seeded_random();

// A moment between zero and `most`, both included.
std::chrono::microseconds random_moment(std::mt19937_64& random, std::chrono::microseconds most);

// Appends one row of figures to the file QUENVAR_FAULT_REPORT names, if any.
void report_fault_figures(std::string_view row, int runs, int processes_left, int failures);

// The environment of this process with extra entries ("NAME=value") added.
std::vector<std::string> environment_with(const std::vector<std::string>& extra);

#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_state.h"
#include "support/child_output.h"

// The helper handshake_host, started as the launch starts the packaged host:
// contained in its job, with its three streams on pipes, its standard output
// and error taken out, and the rest handed to a HostState.
struct ContainedHost {
  std::shared_ptr<HostState> state;
  LineReader output;
  std::vector<int> pids;  // the host first, then what it started
};

// Returns once the host has announced itself; nullopt (after a test failure)
// when it cannot be started or stays silent.
std::optional<ContainedHost> start_contained_host(const std::vector<std::string>& arguments,
                                                  std::shared_ptr<PickerState> picker);

// What the host recorded having read on its standard input, once it has seen
// the end of it; nullopt when no record comes in time.
std::optional<std::string> recorded_input(LineReader& output, std::chrono::milliseconds timeout);

#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "picker_state.h"
#include "platform/owned_job.h"
#include "platform/pipe.h"
#include "platform/process.h"

// How long the host has to exit once it has been told to shut down; also the
// bound of every write to its standard input, so that a host that stopped
// reading cannot hold the host-process lock for longer.
inline constexpr std::chrono::steady_clock::duration kHostShutdownLimit = std::chrono::seconds(12);
inline constexpr std::chrono::steady_clock::duration kHostWriteLimit = std::chrono::seconds(12);

// The one shared record of the packaged host, held in a std::shared_ptr by
// every thread that reaches the host. When the last holder lets go, the
// shutdown handshake runs, then the process record is released, then the job
// is closed (which ends whatever is left of the host's tree), then the picker
// reference goes.
//
// Writes to a host whose input has closed fail with EPIPE only while the
// process ignores SIGPIPE, as the program's entry makes it.
class HostState {
 public:
  // `child` is the started, contained host whose standard output and error
  // have been taken out; `picker` is a fresh picker state.
  HostState(platform::ChildProcess child, platform::OwnedJob job, std::shared_ptr<PickerState> picker);
  HostState(const HostState&) = delete;
  HostState& operator=(const HostState&) = delete;
  ~HostState();

  // Writes one reply line to the host's standard input under the host-process
  // lock, within kHostWriteLimit. errc::broken_pipe once the handshake has
  // taken the input; errc::timed_out when the host does not read in time.
  std::expected<void, std::error_code> write_reply(std::string_view line);

  // The host's exit code when it has exited, nullopt while it runs; taken
  // under the host-process lock without waiting.
  std::expected<std::optional<int>, std::error_code> query_exit_status();

  // Declared first so that it is released last.
  const std::shared_ptr<PickerState> picker;

  std::atomic<bool> shutdown_started{false};
  std::atomic<bool> shutdown_confirmed{false};
  std::atomic<bool> failure_reported{false};

 private:
  friend bool shutdown_host(HostState& host);

  struct ProcessRecord {
    static ProcessRecord of(platform::ChildProcess child);

    platform::ChildProcess process;
    platform::Pipe stdin_pipe;  // present until the handshake takes it
  };

  platform::OwnedJob job_;
  std::mutex child_mutex_;
  ProcessRecord child_;  // guarded by child_mutex_; released before job_ is closed
};

// The shutdown handshake: closes the picker for good, tells the host
// "shutdown\n", closes its input and waits up to kHostShutdownLimit for it to
// exit; a host that does not is killed. True when it exited with code 0. Only
// the first call does this, holding the host-process lock throughout; every
// other call waits for it and returns its result.
bool shutdown_host(HostState& host);

bool confirmed_from_exit(int exit_code);

// Tells the user that the shutdown was not confirmed, unless a host failure
// has been reported already in this run.
void report_unconfirmed_shutdown(HostState& host);

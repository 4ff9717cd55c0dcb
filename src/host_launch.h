#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "line_reader.h"
#include "one_shot_channel.h"
#include "platform/pipe.h"

class HostState;

// A host that has named this run and whose loopback port answers.
struct HostHandle {
  std::string origin;  // the readiness record's, unchanged
  // Positioned just after the readiness line; what the host wrote behind it
  // may already be buffered, and belongs to the line channel.
  BufferedReader reader;
  std::shared_ptr<HostState> host_state;
};

// Starts the packaged host from the payload folder with its state directory
// and waits for it to be ready. On failure the text says which step failed,
// and no process of the host's and no job is left.
std::expected<HostHandle, std::string> launch_host(const std::filesystem::path& payload_dir,
                                                   const std::filesystem::path& state_dir);

inline constexpr std::string_view kHostScriptPath = "scripts/native-shell-host.mjs";
inline constexpr std::chrono::seconds kReadinessWait{10};
inline constexpr std::chrono::milliseconds kStderrTextWait{200};
inline constexpr std::chrono::seconds kLoopbackProbeTimeout{1};
inline constexpr std::size_t kStderrLimit = 16384;

// "dev07e-", the process id, "-", and the nanoseconds since 1970 in decimal.
// A clock before 1970 counts as 1970 itself: the process id still sets this
// run apart from any other host the machine runs now.
std::string host_instance_identifier(std::uint32_t process_id, std::chrono::system_clock::time_point now);

// The first line of the host's standard output, with the reader that read
// it (it may hold bytes beyond the line).
struct ReadinessLine {
  std::string line;  // at most the line budget; empty when the output ended first
  BufferedReader reader;
};
using ReadinessMessage = std::expected<ReadinessLine, std::error_code>;

// Thread bodies. Each sends its one message and ends; a message that nobody
// waits for any more is dropped, which closes the pipe it reads.
void readiness_reader(platform::Pipe stdout_pipe, OneShotSender<ReadinessMessage> sender);
// Reads at most kStderrLimit bytes of standard error, then closes the pipe;
// text that is not valid UTF-8 as a whole is sent as empty.
void stderr_collector(platform::Pipe stderr_pipe, OneShotSender<std::string> sender);

/*
 * Starts the host process, ties it to a job and turns its first output line into either a handle
 * or a failure text. launch_host gets a contained process from start_host, moves it into a shared
 * HostState and lets check_readiness judge the line. The two pipes are read on detached threads,
 * each passing one result through a one-shot channel, so the waits for them here are bounded. On
 * success the reader and the HostState travel on together in the handle.
 */
#include "host_launch.h"

#include <utility>

#include "failure_texts.h"
#include "host_origin.h"
#include "host_protocol.h"
#include "host_state.h"
#include "invariant.h"
#include "picker_state.h"
#include "platform/environment.h"
#include "platform/node_runtime.h"
#include "platform/os_string.h"
#include "platform/owned_job.h"
#include "platform/path_forms.h"
#include "platform/private_directory.h"
#include "platform/process.h"
#include "platform/process_id.h"
#include "platform/socket_address.h"
#include "platform/tcp_probe.h"
#include "platform/thread.h"
#include "utf8.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShellPathUnavailable = "Native shell path unavailable";
constexpr std::string_view kReadinessPipeUnavailable = "Private readiness pipe unavailable";
constexpr std::string_view kAddressInvalid = "Host address invalid";
constexpr std::string_view kOriginScheme = "http://";

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// A relative path is refused even when the file exists, because its meaning would depend on the
// current directory.
bool is_host_file(const fs::path& path) { return platform::is_absolute_path(path) && platform::is_existing_file(path); }

platform::ProcessCommand host_command(const fs::path& runtime, const fs::path& script, const fs::path& state_dir,
                                      const std::string& instance, std::uint32_t process_id,
                                      const fs::path& executable) {
  platform::ProcessCommand command;
  command.program = runtime;
  // Node runs the first argument as the script and hands the rest to it, so the script path must
  // stay in front.
  command.arguments = {platform::os_string_from_path(script), platform::os_string_from_path(state_dir),
                       "--installed-assets"};
  // NODE_OPTIONS and NODE_PATH get no value here: Node reads extra options and module folders from
  // them.
  command.environment = {
      {"QUENVAR_NATIVE_INSTANCE", instance},
      {"QUENVAR_NATIVE_OWNER_PID", std::to_string(process_id)},
      {"QUENVAR_NATIVE_CLAUDE_SUPERVISOR", platform::os_string_from_path(executable)},
      {"NODE_OPTIONS", std::nullopt},
      {"NODE_PATH", std::nullopt},
  };
  // All three pipes are needed: start_host takes standard error and output, and HostState takes
  // standard input for replies and the shutdown line.
  command.streams = platform::StandardStreams::Pipes;
  command.contained = true;
  return command;
}

// std::function needs a copyable callable; the bodies own pipes.
template <typename Body>
void start_reader_thread(Body body) {
  // Copies of the callable share this one body. It gives its pipe and sender away when it runs, so
  // it may run only once.
  auto shared = std::make_shared<Body>(std::move(body));
  if (!platform::start_detached_thread({}, [shared] { (*shared)(); })) {
    invariant_failed("cannot start a host reader thread");
  }
}

// A host that runs inside its job, before the host state takes it over.
struct StartedHost {
  platform::ChildProcess child;
  platform::OwnedJob job;
  platform::Pipe stdout_pipe;
  OneShotReceiver<std::string> stderr_text;
  std::string instance;  // the identifier the host must name in its record
};

// The checks run from cheap to costly: both files must be found before the state directory is
// created, and the process starts last, so earlier failures have nothing to stop.
std::expected<StartedHost, std::string> start_host(const fs::path& payload_dir, const fs::path& state_dir) {
  const fs::path runtime = payload_dir / platform::kPackagedNodeRuntime;
  const fs::path script = payload_dir / kHostScriptPath;
  if (!is_host_file(script)) return failure(kHostEntryUnavailable);
  if (!is_host_file(runtime)) return failure(kPackagedNodeUnavailable);
  if (!platform::create_private_directories(state_dir)) return failure(kStateRootError);
  std::string instance = host_instance_identifier(platform::current_process_id(), std::chrono::system_clock::now());

  const auto executable = platform::current_executable_path();
  if (!executable) return failure(kShellPathUnavailable);
  auto child = platform::start_process(
      host_command(runtime, script, state_dir, instance, platform::current_process_id(), *executable));
  if (!child) return failure(kCannotLaunchHost);

  // Until this succeeds no job holds the process, so the failure branch has to kill it and wait
  // for it by hand.
  auto job = platform::contain_in_job(*child);
  if (!job) {
    (void)child->kill();
    (void)child->wait();
    return std::unexpected(std::move(job.error()));
  }

  auto [stderr_sender, stderr_receiver] = make_one_shot_channel<std::string>();
  // A missing standard-error pipe is not a failure: no collector starts, and check_readiness falls
  // back to an empty diagnostic text.
  if (platform::Pipe stderr_pipe = child->take_stderr(); stderr_pipe.valid()) {
    start_reader_thread([pipe = std::move(stderr_pipe), sender = std::move(stderr_sender)]() mutable {
      stderr_collector(std::move(pipe), std::move(sender));
    });
  }
  platform::Pipe stdout_pipe = child->take_stdout();
  if (!stdout_pipe.valid()) return failure(kReadinessPipeUnavailable);  // the job goes first, ending the host
  return StartedHost{std::move(*child), std::move(*job), std::move(stdout_pipe), std::move(stderr_receiver),
                     std::move(instance)};
}

// The readiness checks. Each failure runs the handshake itself, except the
// address check, which leaves it to the release of the host state.
std::expected<HostHandle, std::string> check_readiness(std::optional<ReadinessMessage> message,
                                                       std::shared_ptr<HostState> host,
                                                       OneShotReceiver<std::string>& stderr_text,
                                                       const std::string& instance) {
  // The outer optional is empty when no message came, the inner result holds a read error. Both
  // count as a delayed host, which may still be running and is therefore shut down.
  if (!message || !*message) {
    shutdown_host(*host);
    return failure(kReadinessDelayed);
  }
  ReadinessLine& ready_line = **message;
  const std::string& line = ready_line.line;
  // An empty line means the output ended first. The handshake comes before the wait for the
  // diagnostic text, since the collector sends only after standard error ends, fails or reaches
  // its limit, and a host that is still running could keep it open.
  if (is_blank_line(line)) {
    shutdown_host(*host);
    return std::unexpected(std::string(readiness_failure_text(stderr_text.receive(kStderrTextWait).value_or(""))));
  }
  const auto ready = ready_deserialize(line);
  if (!ready) {
    shutdown_host(*host);
    return failure(kReadinessFrameInvalid);
  }
  // The size needs its own check because a line of 4097 bytes, the most the reader is asked for,
  // can still decode when white space pads it; 4096 bytes pass.
  if (!within_line_limit(line.size()) || !valid_host_origin(ready->origin, ready->version, ready->instance, instance)) {
    shutdown_host(*host);
    return failure(kReadinessRecordRefused);
  }
  const std::string_view origin = ready->origin;
  const auto address = origin.starts_with(kOriginScheme)
                           ? platform::parse_ipv4_socket_address(origin.substr(kOriginScheme.size()))
                           : std::nullopt;
  if (!address) return failure(kAddressInvalid);
  if (!platform::probe_tcp_connection(*address, kLoopbackProbeTimeout)) {
    shutdown_host(*host);
    return failure(kLoopbackPortInaccessible);
  }
  return HostHandle{ready->origin, std::move(ready_line.reader), std::move(host)};
}

}  // namespace

std::string host_instance_identifier(std::uint32_t process_id, std::chrono::system_clock::time_point now) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  // A negative count would wrap to a huge unsigned number, so it becomes 0. Process 4321 at 1.5
  // seconds after the epoch gives "dev07e-4321-1500000000".
  const std::uint64_t nanoseconds = since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) : 0;
  return "dev07e-" + std::to_string(process_id) + "-" + std::to_string(nanoseconds);
}

std::expected<HostHandle, std::string> launch_host(const fs::path& payload_dir, const fs::path& state_dir) {
  auto started = start_host(payload_dir, state_dir);
  if (!started) return std::unexpected(std::move(started.error()));

  // From here the HostState owns process and job, so a return that drops the last reference also
  // runs the shutdown handshake.
  auto host = std::make_shared<HostState>(std::move(started->child), std::move(started->job), new_picker_state());
  auto [ready_sender, ready_receiver] = make_one_shot_channel<ReadinessMessage>();
  start_reader_thread([pipe = std::move(started->stdout_pipe), sender = std::move(ready_sender)]() mutable {
    readiness_reader(std::move(pipe), std::move(sender));
  });
  return check_readiness(ready_receiver.receive(kReadinessWait), std::move(host), started->stderr_text,
                         started->instance);
}

void readiness_reader(platform::Pipe stdout_pipe, OneShotSender<ReadinessMessage> sender) {
  BufferedReader reader(std::move(stdout_pipe));
  auto line = reader.read_line(kLineBudget);
  // The error is sent at once, so that the launcher need not sit out its full wait.
  if (!line) {
    std::move(sender).send(std::unexpected(line.error()));
    return;  // the reader goes with this frame, closing the pipe
  }
  std::move(sender).send(ReadinessLine{std::move(*line), std::move(reader)});
}

void stderr_collector(platform::Pipe stderr_pipe, OneShotSender<std::string> sender) {
  std::string text(kStderrLimit, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    // Each read lands behind the bytes already held: reads of 100 and 50 bytes leave filled at
    // 150, and the resize below trims the buffer to that. A read error ends the loop like the end
    // of output and keeps what came before.
    const auto read = stderr_pipe.read(std::span(text).subspan(filled));
    if (!read || *read == 0) break;
    filled += *read;
  }
  text.resize(filled);
  // From now on the host's writes to its standard error fail.
  stderr_pipe.close();
  // A character cut in two at the size limit also makes the text invalid, and then all of it is
  // dropped.
  if (!is_valid_utf8(text)) text.clear();
  std::move(sender).send(std::move(text));
}

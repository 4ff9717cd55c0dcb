/*
 * Runs a target program inside a job through an intermediate worker, with marker files as the only
 * signals between the parties. The supervisor starts the worker, puts it in the job and only then
 * writes "go"; the worker starts the target after reading it, so the target begins life inside the
 * job. The supervisor then polls for "stop" or the worker's end, empties the job and writes "done"
 * last. Errors travel as std::error_code, and a failure on the way leaves "done" unwritten.
 */
#include "claude_supervisor.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/environment.h"
#include "platform/marker_files.h"
#include "platform/os_string.h"
#include "platform/owned_job.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSupervisorPollInterval = 20ms;
constexpr auto kWorkerPollInterval = 15ms;
constexpr auto kEmptyJobDeadline = 7s;
constexpr auto kGoDeadline = 8s;

std::unexpected<std::error_code> fail(std::errc kind) { return std::unexpected(std::make_error_code(kind)); }

// One poll period, cut short so that the last pass falls on the deadline.
void sleep_until_next_pass(Clock::duration interval, Clock::time_point deadline) {
  // With 5 ms left and a 20 ms interval this sleeps 5 ms; past the deadline the inner max gives
  // zero instead of a negative time.
  std::this_thread::sleep_for(std::min(interval, std::max(deadline - Clock::now(), Clock::duration::zero())));
}

std::expected<bool, std::error_code> is_present(const std::filesystem::path& marker) {
  const auto state = platform::test_marker(marker);
  if (!state) return std::unexpected(state.error());
  return *state == platform::MarkerState::present;
}

struct MarkerPaths {
  std::filesystem::path go, stop, done;

  explicit MarkerPaths(const std::filesystem::path& directory)
      : go(directory / kGoMarker), stop(directory / kStopMarker), done(directory / kDoneMarker) {}
};

// The worker's ending, by itself (its code) or through "stop" (130).
RoleResult watch_worker(platform::ChildProcess& worker, const MarkerPaths& markers) {
  for (;;) {
    const auto stopped = is_present(markers.stop);
    if (!stopped) return std::unexpected(stopped.error());
    // Tested before the worker's end, so if both have happened by the same pass the result is 130
    // and the worker's own code is dropped.
    if (*stopped) return kStoppedExitCode;
    const auto ended = worker.try_wait();
    if (!ended) return std::unexpected(ended.error());
    // Two layers: the outer value reports whether the query worked, the inner one stays empty
    // while the worker still runs.
    if (*ended) return **ended;
    std::this_thread::sleep_for(kSupervisorPollInterval);
  }
}

// Ends whatever is left in the job and waits until its process count is zero. The count is polled
// because processes may still be listed after the terminate call returns. It also covers a worker
// that ended by itself but left descendants running.
std::expected<void, std::error_code> empty_job(const platform::OwnedJob& job) {
  const auto count = platform::job_active_processes(job);
  if (!count) return std::unexpected(count.error());
  if (*count == 0) return {};
  if (auto terminated = platform::terminate_job(job); !terminated) return terminated;
  const auto deadline = Clock::now() + kEmptyJobDeadline;
  for (;;) {
    const auto left = platform::job_active_processes(job);
    if (!left) return std::unexpected(left.error());
    if (*left == 0) return {};
    // Checked after the count, so a job that is empty on the last pass still succeeds.
    if (Clock::now() >= deadline) return fail(std::errc::timed_out);
    sleep_until_next_pass(kSupervisorPollInterval, deadline);
  }
}

platform::ProcessCommand worker_command(const std::filesystem::path& self,
                                        const std::filesystem::path& marker_directory,
                                        const std::filesystem::path& target,
                                        const std::vector<std::string>& target_arguments) {
  platform::ProcessCommand command = hidden_command(self);
  command.arguments = {std::string(kWorkerSwitch), platform::os_string_from_path(marker_directory),
                       platform::os_string_from_path(target)};
  command.arguments.insert(command.arguments.end(), target_arguments.begin(), target_arguments.end());
  // Must be converted in the same way as the directory argument above: run_worker compares the two
  // as strings and refuses to run when they differ.
  command.environment = {{std::string(kWorkerVariable), platform::os_string_from_path(marker_directory)}};
  command.contained = true;
  return command;
}

enum class GoOutcome { assigned, stopped };

// Accepts "go" only whole: a read that meets it half written waits a pass.
std::expected<GoOutcome, std::error_code> wait_for_go(const MarkerPaths& markers) {
  const auto deadline = Clock::now() + kGoDeadline;
  for (;;) {
    const auto stopped = is_present(markers.stop);
    if (!stopped) return std::unexpected(stopped.error());
    if (*stopped) return GoOutcome::stopped;
    const auto go = platform::read_marker(markers.go);
    // A failed read is not returned as an error, unlike a failed test of "stop"; the loop tries
    // again until kGoDeadline has passed.
    if (go && is_assigned_marker(*go)) return GoOutcome::assigned;
    if (Clock::now() >= deadline) return fail(std::errc::timed_out);
    sleep_until_next_pass(kWorkerPollInterval, deadline);
  }
}

}  // namespace

RoleResult run_supervisor(const std::filesystem::path& marker_directory, const std::filesystem::path& target,
                          const std::vector<std::string>& target_arguments) {
  const MarkerPaths markers(marker_directory);
  // A "go" left from an earlier run would release the worker before it is in the job, and an old
  // "done" would report an end that has not happened.
  for (const auto* earlier : {&markers.go, &markers.done}) {
    const auto present = is_present(*earlier);
    if (!present) return std::unexpected(present.error());
    if (*present) return fail(std::errc::file_exists);
  }
  const auto stopped = is_present(markers.stop);
  if (!stopped) return std::unexpected(stopped.error());
  if (*stopped) {
    // Nothing has been started yet, so the tree is already empty and "done" can be written at
    // once.
    if (auto written = platform::write_marker(markers.done, kOwnedEmptyContent); !written) {
      return std::unexpected(written.error());
    }
    return kStoppedExitCode;
  }

  const auto self = platform::current_executable_path();
  if (!self) return std::unexpected(self.error());
  auto worker = platform::start_process(worker_command(*self, marker_directory, target, target_arguments));
  if (!worker) return std::unexpected(worker.error());
  auto job = platform::contain_in_job(*worker);
  if (!job) {
    // No job holds the worker here, so it is killed and reaped directly. Both results are ignored
    // because the call already fails.
    [[maybe_unused]] const auto killed = worker->kill();
    [[maybe_unused]] const auto waited = worker->wait();
    return fail(std::errc::permission_denied);
  }
  // From here on every return drops the job before the worker: whatever is
  // left of the tree ends with it.
  if (auto written = platform::write_marker(markers.go, kAssignedContent); !written) {
    return std::unexpected(written.error());
  }
  const RoleResult code = watch_worker(*worker, markers);
  // An error while watching skips the orderly emptying; dropping the job on return ends the tree
  // instead.
  if (!code) return code;
  if (auto emptied = empty_job(*job); !emptied) return std::unexpected(emptied.error());
  // After a stop the worker was ended through the job and its code has not been collected, so it
  // is reaped here before "done" is written.
  if (auto reaped = worker->wait(); !reaped) return std::unexpected(reaped.error());
  if (auto written = platform::write_marker(markers.done, kOwnedEmptyContent); !written) {
    return std::unexpected(written.error());
  }
  return code;
}

RoleResult run_worker(const std::filesystem::path& marker_directory, const std::filesystem::path& target,
                      const std::vector<std::string>& target_arguments) {
  const auto assigned_to = platform::environment_variable(std::string(kWorkerVariable));
  // Rejects a start that did not come with the matching variable, before any marker is read.
  if (!assigned_to || *assigned_to != platform::os_string_from_path(marker_directory)) {
    return fail(std::errc::permission_denied);
  }
  const auto go = wait_for_go(MarkerPaths(marker_directory));
  if (!go) return std::unexpected(go.error());
  if (*go == GoOutcome::stopped) return kStoppedExitCode;

  platform::ProcessCommand command = hidden_command(target);
  command.arguments = target_arguments;
  // An entry without a value removes the variable, so the target does not inherit it from the
  // worker.
  command.environment = {{std::string(kWorkerVariable), std::nullopt}};
  auto child = platform::start_process(command);
  if (!child) return std::unexpected(child.error());
  // Waits without a time limit and no longer looks at "stop"; from here on the supervisor handles
  // a stop by terminating the job, this worker included.
  const auto code = child->wait();
  if (!code) return std::unexpected(code.error());
  return *code;
}

bool is_assigned_marker(std::string_view text) { return text == kAssignedContent; }

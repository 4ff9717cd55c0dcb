#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "role_dispatch.h"

// The marker files in the marker directory. "stop" is the caller's; its
// content is never read.
inline constexpr std::string_view kGoMarker = "go";
inline constexpr std::string_view kStopMarker = "stop";
inline constexpr std::string_view kDoneMarker = "done";
inline constexpr std::string_view kAssignedContent = "assigned-v1";
inline constexpr std::string_view kOwnedEmptyContent = "owned-empty-v1";

// Set by the supervisor for its worker to the marker directory; never seen by
// the target.
inline constexpr std::string_view kWorkerVariable = "QUENVAR_CLAUDE_SUPERVISOR_WORKER";

// A role ended through "stop".
inline constexpr std::int32_t kStoppedExitCode = 130;

// Runs the target through a worker held in a job, driven by the markers: the
// target's code, 130 on a stop, or an error. "done" is written only once no
// process of the worker's tree is left.
RoleResult run_supervisor(const std::filesystem::path& marker_directory, const std::filesystem::path& target,
                          const std::vector<std::string>& target_arguments);

// Waits for the supervisor's "go", then runs the target to its end: its code,
// 130 on a stop before "go", or an error.
RoleResult run_worker(const std::filesystem::path& marker_directory, const std::filesystem::path& target,
                      const std::vector<std::string>& target_arguments);

// Exactly the bytes the supervisor writes to "go": no trimming, no line end.
bool is_assigned_marker(std::string_view text);

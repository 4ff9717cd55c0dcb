#pragma once

#include <expected>
#include <system_error>

#include "platform/posix/exec_image.h"
#include "platform/posix/stream_pipes.h"
#include "platform/process.h"

namespace platform {

// posix_spawn: the child is this process's own.
std::expected<ChildProcess, std::error_code> start_plain(const ExecImage& image, StreamPipes streams);

// Through a new keeper, whose child runs inside the job from its first
// instruction; the job comes with the returned child.
std::expected<ChildProcess, std::error_code> start_contained(const ExecImage& image, StreamPipes streams);

// A wrapper of the system's child-process handle from parts.
ChildProcess make_child(std::unique_ptr<ChildProcess::State> state, StreamPipes& streams);

}  // namespace platform

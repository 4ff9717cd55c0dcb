#pragma once

#include <expected>
#include <system_error>

#include "platform/pipe.h"
#include "platform/process.h"

namespace platform {

// The three standard streams of a child about to start: the ends that the
// child gets and the ends that the parent keeps. With inherited streams every
// end is invalid and the child gets the parent's 0, 1 and 2.
struct StreamPipes {
  Pipe child_stdin, child_stdout, child_stderr;
  Pipe parent_stdin, parent_stdout, parent_stderr;

  // The descriptor that the child gets as its stream number (0, 1 or 2).
  int child_end(int stream) const;
};

// Every end is close-on-exec; the parent's standard-input end is non-blocking.
std::expected<StreamPipes, std::error_code> make_stream_pipes(StandardStreams streams);

}  // namespace platform

/*
 * Starts a process in three steps: build the exec image, open the stream pipes, then pass both to
 * the contained or the plain start. The first step that fails ends the start with its error.
 */
#include "platform/posix/child_state.h"
#include "platform/posix/start_parts.h"

namespace platform {

ChildProcess make_child(std::unique_ptr<ChildProcess::State> state, StreamPipes& streams) {
  // The child's ends are closed as soon as the start returns.
  streams.child_stdin.close();
  // While this process held a write end, reading the child's output would never reach end of file.
  streams.child_stdout.close();
  streams.child_stderr.close();
  return ChildProcess(std::move(state), std::move(streams.parent_stdin), std::move(streams.parent_stdout),
                      std::move(streams.parent_stderr));
}

std::expected<ChildProcess, std::error_code> start_process(const ProcessCommand& command) {
  auto image = ExecImage::build(command);
  if (!image) return std::unexpected(image.error());
  auto streams = make_stream_pipes(command.streams);
  if (!streams) return std::unexpected(streams.error());
  return command.contained ? start_contained(*image, std::move(*streams))
                           : start_plain(*image, std::move(*streams));
}

}  // namespace platform

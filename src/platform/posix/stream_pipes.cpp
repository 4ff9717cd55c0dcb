/*
 * Sets up the pipes between parent and child, crossing the ends: the child reads standard input
 * and writes the other two. Inherited streams leave the set empty.
 */
#include "platform/posix/stream_pipes.h"

namespace platform {

int StreamPipes::child_end(int stream) const {
  const Pipe* ends[] = {&child_stdin, &child_stdout, &child_stderr};
  // Without a pipe the stream's own number comes back: 1 for standard output.
  return ends[stream]->valid() ? ends[stream]->native() : stream;
}

std::expected<StreamPipes, std::error_code> make_stream_pipes(StandardStreams streams) {
  StreamPipes pipes;
  if (streams == StandardStreams::Inherit) return pipes;
  auto in = make_pipe();
  if (!in) return std::unexpected(in.error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  // The flag applies to this end alone, so the child's reads still block.
  if (auto blocking = in->write.set_non_blocking(); !blocking) return std::unexpected(blocking.error());
  pipes.child_stdin = std::move(in->read);
  pipes.parent_stdin = std::move(in->write);
  pipes.child_stdout = std::move(out->write);
  pipes.parent_stdout = std::move(out->read);
  pipes.child_stderr = std::move(err->write);
  pipes.parent_stderr = std::move(err->read);
  return pipes;
}

}  // namespace platform

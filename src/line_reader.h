#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <system_error>

#include "host_protocol.h"
#include "platform/pipe.h"

// Reads lines from one pipe through a fixed buffer. One reader serves a
// stream for its whole life: bytes it has read ahead of a line stay in its
// buffer for the next read. Move-only; dropping it closes the pipe.
class BufferedReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit BufferedReader(platform::Pipe pipe);
  BufferedReader(BufferedReader&& other) noexcept;
  BufferedReader& operator=(BufferedReader&& other) noexcept;

  // The bytes up to and including the first line feed, or `budget` bytes, or
  // what is left before the end of the stream, whichever comes first; empty
  // at the end of the stream. Bytes that are not valid UTF-8, a character cut
  // by the budget included, fail the read with errc::illegal_byte_sequence.
  std::expected<std::string, std::error_code> read_line(std::size_t budget = kLineBudget);

 private:
  // Refills the empty buffer; 0 means the end of the stream.
  std::expected<std::size_t, std::error_code> fill();

  platform::Pipe pipe_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // buffered bytes not yet handed out: [begin_, end_)
  std::size_t end_ = 0;
};

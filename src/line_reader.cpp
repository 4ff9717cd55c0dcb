/*
 * Cuts a pipe's byte stream into lines by searching a buffer for line feeds, and reads from the
 * pipe only when that buffer has run empty. A line may span several refills.
 */
#include "line_reader.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "utf8.h"

BufferedReader::BufferedReader(platform::Pipe pipe)
    : pipe_(std::move(pipe)), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

// The source's indices are zeroed so that it claims no bytes of a buffer it has given away.
BufferedReader::BufferedReader(BufferedReader&& other) noexcept
    : pipe_(std::move(other.pipe_)),
      buffer_(std::move(other.buffer_)),
      begin_(std::exchange(other.begin_, 0)),
      end_(std::exchange(other.end_, 0)) {}

BufferedReader& BufferedReader::operator=(BufferedReader&& other) noexcept {
  pipe_ = std::move(other.pipe_);
  buffer_ = std::move(other.buffer_);
  begin_ = std::exchange(other.begin_, 0);
  end_ = std::exchange(other.end_, 0);
  return *this;
}

std::expected<std::string, std::error_code> BufferedReader::read_line(std::size_t budget) {
  std::string line;
  while (line.size() < budget) {
    if (begin_ == end_) {
      const auto filled = fill();
      if (!filled) return std::unexpected(filled.error());
      if (*filled == 0) break;
    }
    const char* start = buffer_.get() + begin_;
    // With 96 of 100 budgeted bytes taken and 10 buffered, only 4 are searched; the rest stay
    // buffered.
    const std::size_t span = std::min(end_ - begin_, budget - line.size());
    const auto* feed = static_cast<const char*>(std::memchr(start, '\n', span));
    const std::size_t taken = feed ? static_cast<std::size_t>(feed - start) + 1 : span;
    line.append(start, taken);
    begin_ += taken;
    if (feed) break;
  }
  // Checked on the whole line, since a refill can split a character.
  if (!is_valid_utf8(line)) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  return line;
}

std::expected<std::size_t, std::error_code> BufferedReader::fill() {
  // Reset before reading, so that a failed read leaves the buffer empty.
  begin_ = end_ = 0;
  const auto read = pipe_.read(std::span(buffer_.get(), kBufferSize));
  if (read) end_ = *read;
  return read;
}

#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/native_handle.h"

namespace platform {

// One owned end of a pipe. Move-only; closing is the destructor's job.
class Pipe {
 public:
  Pipe() = default;
  explicit Pipe(NativeHandle handle) : handle_(handle) {}
  Pipe(Pipe&& other) noexcept : handle_(other.release()) {}
  Pipe& operator=(Pipe&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.release();
    }
    return *this;
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() { close(); }

  bool valid() const { return handle_ != kInvalidHandle; }
  NativeHandle native() const { return handle_; }
  NativeHandle release() { return std::exchange(handle_, kInvalidHandle); }
  void close();

  // Reads at most buffer.size() bytes, blocking until some are there;
  // 0 means the end of the stream.
  std::expected<std::size_t, std::error_code> read(std::span<char> buffer);

  // Writes every byte before the deadline; a deadline that passes first is
  // errc::timed_out. The deadline holds only for a non-blocking end.
  std::expected<void, std::error_code> write_all(std::string_view bytes,
                                                 std::chrono::steady_clock::time_point deadline);

  // Makes this end non-blocking (the other end keeps its mode).
  std::expected<void, std::error_code> set_non_blocking();

 private:
  NativeHandle handle_ = kInvalidHandle;
};

struct PipePair {
  Pipe read;
  Pipe write;
};

// A new pipe; neither end is inherited by child processes.
std::expected<PipePair, std::error_code> make_pipe();

}  // namespace platform

#include "platform/pipe.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include "platform/win32/last_error.h"

namespace platform {
namespace {

using namespace std::chrono;

// How often a writer whose pipe is full looks again. Anonymous pipes have no
// readiness wait, and a full pipe means a reader that has fallen behind.
constexpr milliseconds kFullPipeRecheck{5};

// A reader that has gone reads as the end of a stream, a writer's loss as a
// broken pipe, whichever of the two codes the system chose.
bool is_closed_pipe(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA; }

}  // namespace

void Pipe::close() {
  if (valid()) ::CloseHandle(release());
}

std::expected<std::size_t, std::error_code> Pipe::read(std::span<char> buffer) {
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  if (::ReadFile(handle_, buffer.data(), wanted, &got, nullptr)) return got;
  const DWORD error = ::GetLastError();
  if (is_closed_pipe(error) || error == ERROR_HANDLE_EOF) return 0;
  return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
}

std::expected<void, std::error_code> Pipe::write_all(std::string_view bytes, steady_clock::time_point deadline) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    if (!::WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) {
      const DWORD error = ::GetLastError();
      if (is_closed_pipe(error)) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
      return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
    }
    if (written > 0) {
      bytes.remove_prefix(written);
      continue;
    }
    // A non-blocking end whose pipe is full takes nothing.
    const auto left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return std::unexpected(std::make_error_code(std::errc::timed_out));
    std::this_thread::sleep_for(std::min<steady_clock::duration>(kFullPipeRecheck, left));
  }
  return {};
}

std::expected<void, std::error_code> Pipe::set_non_blocking() {
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!::SetNamedPipeHandleState(handle_, &mode, nullptr, nullptr)) return std::unexpected(win32::last_error());
  return {};
}

std::expected<PipePair, std::error_code> make_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // No security attributes: neither end is inheritable.
  if (!::CreatePipe(&read, &write, nullptr, 0)) return std::unexpected(win32::last_error());
  return PipePair{Pipe(read), Pipe(write)};
}

}  // namespace platform

/*
 * Tests for, creates and reads marker files, whose mere presence carries meaning. test_marker
 * answers present, absent or an error, write_marker creates the file only where the name is free,
 * and read_marker returns the whole content. The functions keep no state between calls: each opens
 * its own handle, sharing read, write and delete.
 */
#include "platform/marker_files.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/file_handles.h"
#include "platform/win32/last_error.h"

namespace platform {
namespace {

// Something is there that cannot be opened as it stands: held open without
// sharing, or a link the system cannot follow.
bool is_present_but_unopenable(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_CANT_ACCESS_FILE || error == ERROR_CANT_RESOLVE_FILENAME;
}

}  // namespace

std::expected<MarkerState, std::error_code> test_marker(const std::filesystem::path& path) {
  // Access 0 asks for no right to the content, so a file that the caller may not read can still be
  // found. A directory at the path counts as present too.
  if (win32::open_existing(path, 0).valid()) return MarkerState::present;
  const DWORD error = ::GetLastError();
  // A missing parent folder means an absent marker, not an error.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return MarkerState::absent;
  if (is_present_but_unopenable(error)) return MarkerState::present;
  return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
}

std::expected<void, std::error_code> write_marker(const std::filesystem::path& path, std::string_view content) {
  // Not following a link at the name: one that is there makes the name taken.
  win32::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, win32::kShareAll, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    // CREATE_NEW makes the check and the creation one step, so of several writers only one
    // succeeds; the others get file_exists, apart from real failures.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      return std::unexpected(std::make_error_code(std::errc::file_exists));
    }
    return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
  }
  while (!content.empty()) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count, so longer content goes in several rounds.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), MAXDWORD));
    if (!::WriteFile(file.get(), content.data(), chunk, &written, nullptr)) return std::unexpected(win32::last_error());
    content.remove_prefix(written);
  }
  if (!::FlushFileBuffers(file.get())) return std::unexpected(win32::last_error());
  // Released first, so that the destructor does not close the handle again, and closed by hand
  // because a destructor could not report the failure.
  if (!::CloseHandle(file.release())) return std::unexpected(win32::last_error());
  return {};
}

std::expected<std::string, std::error_code> read_marker(const std::filesystem::path& path) {
  const win32::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, win32::kShareAll, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(win32::last_error());
  std::string content;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::unexpected(win32::last_error());
    // A successful read of zero bytes is the end of the file; an empty marker gives an empty
    // string.
    if (got == 0) return content;
    content.append(buffer, got);
  }
}

}  // namespace platform

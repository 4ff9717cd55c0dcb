/*
 * Creates a directory together with its missing parents. The path itself is tried first, and only
 * a missing parent sends the function up a level by recursion; each level is then created on the
 * way back down. A directory that already exists counts as success, while anything else at the
 * name is an error.
 */
#include "platform/private_directory.h"

#include <windows.h>

#include "platform/path_forms.h"
#include "platform/win32/last_error.h"

namespace platform {

// Windows gives a new directory its parent's inheritable permissions: below
// the user's local application data that is the user alone.
std::expected<void, std::error_code> create_private_directories(const std::filesystem::path& path) {
  if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
  DWORD error = ::GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    if (is_existing_directory(path)) return {};
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  if (error != ERROR_PATH_NOT_FOUND) return std::unexpected(win32::last_error());
  const auto parent = parent_path(path);
  // Nothing is left to climb to, so the first error stands and the recursion ends.
  if (!parent || parent->empty())
    return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
  if (auto made = create_private_directories(*parent); !made) return made;
  if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
  error = ::GetLastError();
  // Someone else may have created the directory since the first attempt, which is just as good.
  if (error == ERROR_ALREADY_EXISTS && is_existing_directory(path)) return {};
  return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
}

}  // namespace platform

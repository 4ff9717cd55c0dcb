/*
 * Creates a directory by trying the deepest path first and going up only when a parent is missing.
 * Once the parents exist, each level tries its own mkdir again.
 */
#include "platform/private_directory.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

bool names_directory(const std::filesystem::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::expected<void, std::error_code> create_private_directories(const std::filesystem::path& path) {
  // The state below holds a browser profile: no one but the owner may look in.
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  if (errno == EEXIST) {
    // stat follows symbolic links, so a link to a directory is accepted.
    if (names_directory(path)) return {};
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  if (errno != ENOENT) return std::unexpected(last_error());
  const std::filesystem::path parent = path.parent_path();
  // Ends the recursion: "a" has an empty parent and "/" is its own.
  if (parent.empty() || parent == path) return std::unexpected(last_error());
  if (auto made = create_private_directories(parent); !made) return made;
  // Another process may have created it since the first attempt, so EEXIST counts as success here
  // too.
  if (::mkdir(path.c_str(), 0700) == 0 || (errno == EEXIST && names_directory(path))) return {};
  return std::unexpected(last_error());
}

}  // namespace platform

#include "platform/marker_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/unique_fd.h"

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

UniqueFd open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  for (;;) {
    UniqueFd file(::open(path.c_str(), flags, mode));
    if (file.valid() || errno != EINTR) return file;
  }
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return {};
}

// A close that fails may have lost written data; EINTR leaves the descriptor
// closed on Linux and is not retried.
std::expected<void, std::error_code> close_checked(UniqueFd& file) {
  if (::close(file.release()) != 0 && errno != EINTR) return std::unexpected(last_error());
  return {};
}

// The new name is durable only once its directory is flushed too.
std::expected<void, std::error_code> sync_directory_of(const std::filesystem::path& path) {
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  const UniqueFd handle = open_retrying(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (!handle.valid()) return std::unexpected(last_error());
  return sync(handle.get());
}

}  // namespace

std::expected<MarkerState, std::error_code> test_marker(const std::filesystem::path& path) {
  // The name alone answers but for a link: one call for the usual absent
  // marker, which is looked up every pass.
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return MarkerState::absent;
    return std::unexpected(last_error());
  }
  if (!S_ISLNK(status.st_mode)) return MarkerState::present;
  // A link is followed, with no access asked of its target (O_PATH); a link
  // whose target is missing, or a loop, still stands at the name.
  const UniqueFd handle = open_retrying(path, O_PATH | O_CLOEXEC);
  if (handle.valid() || errno == ELOOP || errno == ENOENT || errno == ENOTDIR) return MarkerState::present;
  return std::unexpected(last_error());
}

std::expected<void, std::error_code> write_marker(const std::filesystem::path& path, std::string_view content) {
  UniqueFd file = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (!file.valid()) return std::unexpected(last_error());
  if (auto written = write_all(file.get(), content); !written) return written;
  if (auto synced = sync(file.get()); !synced) return synced;
  if (auto closed = close_checked(file); !closed) return closed;
  return sync_directory_of(path);
}

std::expected<std::string, std::error_code> read_marker(const std::filesystem::path& path) {
  const UniqueFd file = open_retrying(path, O_RDONLY | O_CLOEXEC);
  if (!file.valid()) return std::unexpected(last_error());
  std::string content;
  char chunk[256];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    content.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace platform

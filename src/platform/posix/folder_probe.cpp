#include "platform/folder_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {
namespace {

// lstat("link/") resolves the link, so the name is taken without its
// trailing slashes ("/" stays itself).
std::string without_trailing_slashes(const std::string& path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.substr(0, 1);
  return path.substr(0, end + 1);
}

}  // namespace

std::expected<bool, std::error_code> is_link_entry(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(without_trailing_slashes(path.native()).c_str(), &status) != 0) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return S_ISLNK(status.st_mode);
}

bool may_list_and_create(const std::filesystem::path& directory) {
  int fd = -1;
  do {
    fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Asked of the open directory, so both answers are about the same one;
  // the kernel also refuses W_OK on a read-only mount.
  int checked = -1;
  do {
    checked = ::faccessat(fd, ".", R_OK | W_OK | X_OK, AT_EACCESS);
  } while (checked != 0 && errno == EINTR);
  ::close(fd);
  return checked == 0;
}

}  // namespace platform

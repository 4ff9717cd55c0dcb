#include "support/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

// Plain reads: /proc files of a process that ends while they are read fail
// with ESRCH, which a stream turns into an exception.
std::string read_file(const std::filesystem::path& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(file, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(file);
  return content;
}

void write_file(const std::filesystem::path& path, std::string_view content,
                std::optional<std::filesystem::perms> mode) {
  std::ofstream(path, std::ios::binary) << content;
  if (mode) std::filesystem::permissions(path, *mode);
}

#include "platform/process_arguments.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/unique_fd.h"

namespace platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Each argument ends in a NUL, so an empty argument is an empty field.
std::vector<std::string> split_arguments(const std::string& bytes) {
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    arguments.emplace_back(bytes, start, end - start);
    start = end + 1;
  }
  return arguments;
}

}  // namespace

// The kernel's copy of the argument block: the entry takes no argv, and this
// holds every argument whatever its length.
std::expected<std::vector<std::string>, std::error_code> process_arguments() {
  const UniqueFd file(::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(last_error());
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return split_arguments(bytes);
}

}  // namespace platform

// Applies the entry rules, then writes to the file named by its argument what
// its standard descriptors are and what a write to a pipe without reader does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/entry_rules.h"

namespace {

std::string describe_descriptor(int fd) {
  struct stat null_device {};
  struct stat actual {};
  if (::fstat(fd, &actual) != 0) return "closed";
  if (::stat("/dev/null", &null_device) == 0 && S_ISCHR(actual.st_mode) && actual.st_rdev == null_device.st_rdev) {
    return (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR ? "null-rw" : "null";
  }
  return S_ISFIFO(actual.st_mode) ? "pipe" : "other";
}

std::string write_to_dropped_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
  ::close(fds[0]);
  const bool failed = ::write(fds[1], "x", 1) < 0;
  const int error = errno;
  ::close(fds[1]);
  return failed && error == EPIPE ? "EPIPE" : "no EPIPE";
}

}  // namespace

int main(int argc, char** argv) {
  platform::apply_entry_rules();
  if (argc < 2) return 2;
  std::ofstream report(argv[1]);
  for (int fd = 0; fd <= 2; ++fd) report << describe_descriptor(fd) << ' ';
  // Close-on-exec off, so that children get the same standard streams.
  for (int fd = 0; fd <= 2; ++fd) report << ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) ? "cloexec " : "inherit ");
  report << write_to_dropped_pipe() << '\n';
  return 0;
}

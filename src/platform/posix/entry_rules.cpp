#include "platform/entry_rules.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {
namespace {

void open_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Inherited on purpose: children get it as their standard stream. The
    // lower descriptors are open by now, so open() takes this very number.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

void apply_entry_rules() {
  open_closed_standard_descriptors();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void remove_environment_variables(std::span<const std::string_view> names) {
  for (std::string_view name : names) ::unsetenv(std::string(name).c_str());
}

}  // namespace platform

#include "platform/posix/signal_safe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform::signal_safe {

void close_from(int first, long limit) {
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  if (errno != ENOSYS && errno != EPERM) return;
  for (long fd = first; fd < limit; ++fd) ::close(static_cast<int>(fd));
}

void reset_signal_dispositions() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // SIGKILL, SIGSTOP and the C library's own signals refuse; that is fine.
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &action, nullptr);
}

void write_report(int fd, keeper::ReportKind kind, int error) {
  const keeper::Report report{kind, error};
  // Nothing to do when it fails: the reader then sees the end of the stream.
  [[maybe_unused]] const ssize_t written = ::write(fd, &report, sizeof report);
}

pid_t parse_pid(const char* text) {
  if (*text == '\0') return -1;
  long value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return -1;
    value = value * 10 + (*text - '0');
    if (value > 0x3fffffff) return -1;
  }
  return static_cast<pid_t>(value);
}

namespace {

// The stat line's fields after the command name, which may itself hold
// spaces and parentheses: they start after its last ')'.
const char* after_command_name(const char* line, std::size_t length) {
  for (std::size_t i = length; i > 0; --i) {
    if (line[i - 1] == ')') return line + i;
  }
  return nullptr;
}

}  // namespace

pid_t parent_of(int proc_dir, const char* pid_text) {
  char path[32];
  std::size_t n = 0;
  for (; pid_text[n] != '\0' && n < 20; ++n) path[n] = pid_text[n];
  const char suffix[] = "/stat";
  for (std::size_t i = 0; i < sizeof suffix; ++i) path[n + i] = suffix[i];

  const int fd = ::openat(proc_dir, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char line[512];
  const ssize_t length = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (length <= 0) return -1;
  line[length] = '\0';

  // " S 1234 ...": the state, then the parent.
  const char* rest = after_command_name(line, static_cast<std::size_t>(length));
  if (rest == nullptr || rest[0] != ' ' || rest[1] == '\0' || rest[2] != ' ') return -1;
  char digits[16];
  std::size_t d = 0;
  for (const char* p = rest + 3; *p >= '0' && *p <= '9' && d < sizeof digits - 1; ++p) digits[d++] = *p;
  digits[d] = '\0';
  return parse_pid(digits);
}

}  // namespace platform::signal_safe

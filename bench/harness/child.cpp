/*
 * Starts a program with posix_spawn, reads its output line by line and learns of its end through a
 * pidfd. The constructor sets up the pipes and the watch. wait sleeps in wait_for_ends on that
 * watch before it reaps, because waitpid itself takes no deadline. exit_code_ marks the child as
 * reaped: once it is set, wait returns it again and send_signal does nothing, since the system may
 * have given the id to another process.
 */
#include "harness/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/spawn_attributes.h"

namespace {

// Rounds up, so 0.3 ms left gives a time-out of 1 ms and not a 0 that gives up early. A past
// deadline gives 0, since poll takes a negative time-out as no limit.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The pointers lead into the strings themselves, so the vector must stay alive and unchanged while
// they are in use. The closing null ends the list for posix_spawn.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProcessWatch::ProcessWatch(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

ProcessWatch::~ProcessWatch() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::optional<Clock::time_point>> wait_for_ends(std::span<const ProcessWatch* const> watches,
                                                            Clock::time_point deadline) {
  std::vector<std::optional<Clock::time_point>> ends(watches.size());
  std::vector<pollfd> fds;
  for (const ProcessWatch* watch : watches) fds.push_back({watch->fd(), POLLIN, 0});
  for (;;) {
    // A slot whose descriptor is negative from the start is not counted, so an invalid watch stays
    // empty and holds up nobody.
    std::size_t open = 0;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!ends[i] && fds[i].fd >= 0) ++open;
    }
    if (open == 0) return ends;
    const int ready = ::poll(fds.data(), fds.size(), remaining_ms(deadline));
    // Taken once per wake-up: ends reported together get the same time, a difference of 0.
    const auto now = Clock::now();
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ends;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0 && !ends[i]) {
        ends[i] = now;
        fds[i].fd = -1;  // poll skips negative descriptors
      }
    }
  }
}

Child::Child(Options options) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if ((options.pipe_stdin && ::pipe2(in, O_CLOEXEC) != 0) || (options.pipe_stdout && ::pipe2(out, O_CLOEXEC) != 0)) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipe_stdin) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.pipe_stdout) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);

  const SpawnAttributes attributes(true);

  std::vector<char*> argv = pointers_to(options.argv);
  std::vector<char*> envp = pointers_to(options.environment);
  started_at_ = Clock::now();
  const int result = ::posix_spawn(&pid_, argv[0], &actions, attributes.get(), argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies by now. As long as this process held out[1] open, read_line could
  // not see the end of the stream.
  for (int fd : {in[0], out[1]}) {
    if (fd >= 0) ::close(fd);
  }
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  if (result != 0) {
    pid_ = -1;
    throw std::runtime_error(options.argv[0] + ": " + std::strerror(result));
  }
  // The child is not reaped yet, so its id still names it even if it has already ended.
  watch_.emplace(pid_);
}

Child::~Child() {
  if (pid_ > 0 && !exit_code_) {
    // The group while its leader is unreaped, so that its id cannot be reused.
    ::kill(-pid_, SIGKILL);
    wait(Clock::now() + std::chrono::seconds(10));
    ::kill(-pid_, SIGKILL);  // strays left in the group
  }
  for (int fd : {stdin_fd_, stdout_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Serves from the buffer first and keeps what follows the line feed: after reading "a\nb" it
// returns "a" and leaves "b" for the next call. A last line without a line feed is not returned.
std::optional<std::pair<std::string, Clock::time_point>> Child::read_line(Clock::time_point deadline) {
  for (;;) {
    if (const auto feed = stdout_buffer_.find('\n'); feed != std::string::npos) {
      std::string line = stdout_buffer_.substr(0, feed);
      stdout_buffer_.erase(0, feed + 1);
      return std::pair{std::move(line), Clock::now()};
    }
    pollfd fd{stdout_fd_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    stdout_buffer_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<int> Child::wait(Clock::time_point deadline) {
  if (exit_code_ || pid_ <= 0) return exit_code_;
  const ProcessWatch* watches[] = {&*watch_};
  if (!wait_for_ends(watches, deadline)[0]) return std::nullopt;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // A child killed by SIGKILL (9) gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_code_;
}

void Child::send_signal(int signal) const {
  if (pid_ > 0 && !exit_code_) ::kill(pid_, signal);
}

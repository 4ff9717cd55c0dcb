/*
 * Runs a child with posix_spawn, collects its standard output through a pipe until the stream ends
 * or the deadline passes, then reaps it. A child that reaches the deadline is killed before it is
 * waited for. A failed spawn is reported in the output text, while failures of pipe2, poll, read
 * or waitpid go to invariant_failed.
 */
#include "support/captured_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "invariant.h"

namespace {

// The result points into the given strings, so they must outlive it and stay unchanged. The final
// null marks the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Reads until the end of the stream or the deadline; false at the deadline.
bool read_until_end(int fd, std::string& output, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  char buffer[4096];
  for (;;) {
    // Rounds up, so 0.4 ms left waits 1 ms and does not count as the deadline.
    const auto left = ceil<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds::zero()) return false;
    pollfd poll_fd{fd, POLLIN, 0};
    const int ready = ::poll(&poll_fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) invariant_failed("poll failed");
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // again.
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno != EINTR) invariant_failed("read failed");
    if (n > 0) output.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

CapturedRun run_captured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, std::chrono::milliseconds limit) {
  // Taken before the spawn, so the limit includes the time to start the child.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> argv_texts{program.native()};
  argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env_texts = environment;
  const std::vector<char*> argv = pointers(argv_texts);
  const std::vector<char*> envp = pointers(env_texts);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) invariant_failed("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy on descriptor 1 survives exec, while the original pipe ends close through O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);

  CapturedRun run;
  if (spawned != 0) {
    ::close(fds[0]);
    run.output = "spawn failed: " + std::error_code(spawned, std::system_category()).message();
    return run;
  }
  // The stream ends only when every write end is closed, so the parent had to close its own first.
  const bool ended = read_until_end(fds[0], run.output, deadline);
  ::close(fds[0]);
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) invariant_failed("waitpid failed");
  }
  // After a kill or a death by signal, exited stays false and exit_code keeps its -1.
  run.exited = ended && WIFEXITED(status);
  if (run.exited) run.exit_code = WEXITSTATUS(status);
  return run;
}

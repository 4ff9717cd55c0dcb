/*
 * Spawns a child with pipes on its standard streams and lets a test write, read and wait with
 * deadlines. start builds the environment and hands the test's pipe ends to the object; the reads
 * poll a descriptor before each read so that a silent child cannot block them. The wait status is
 * kept once the child is reaped, and from then on its pid is neither signalled nor waited for
 * again, since the system may reuse it.
 */
#include "support/host_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>

#include "support/spawn_attributes.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The pointers refer into the given strings, which must outlive the result and stay unchanged. The
// closing null ends the list, as posix_spawn requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

std::string variable_name(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

// Waits until the descriptor can be read or the deadline passes.
bool readable_before(int fd, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    // A closed or failed descriptor also counts as readable; the read that follows then reports
    // the end.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

std::optional<HostProcess> HostProcess::start(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& environment,
                                              const std::vector<std::string>& removed) {
  auto in = platform::make_pipe();
  auto out = platform::make_pipe();
  auto err = platform::make_pipe();
  if (!in || !out || !err) return std::nullopt;

  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = variable_name(*entry);
    const auto replaced = [&](const std::string& e) { return variable_name(e) == name; };
    // An inherited entry is kept only if it is neither removed nor replaced, so each replaced name
    // appears with its new value alone.
    if (std::ranges::find(removed, name) == removed.end() && std::ranges::none_of(environment, replaced)) {
      env.emplace_back(*entry);
    }
  }
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<std::string> args = argv;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in->read.native(), 0);
  posix_spawn_file_actions_adddup2(&actions, out->write.native(), 1);
  posix_spawn_file_actions_adddup2(&actions, err->write.native(), 2);
  const SpawnAttributes attributes(false);
  pid_t pid = -1;
  // posix_spawn does not search PATH, and it returns the error number instead of setting errno.
  const int failed = ::posix_spawn(&pid, args[0].c_str(), &actions, attributes.get(), pointers(args).data(),
                                   pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::nullopt;
  return HostProcess(pid, std::move(in->write), std::move(out->read), std::move(err->read));
}

HostProcess::HostProcess(HostProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      stdout_buffered_(std::move(other.stdout_buffered_)) {}

HostProcess::~HostProcess() {
  if (pid_ > 0 && !status_) {
    kill_now();
    wait(std::chrono::seconds(10));
  }
}

bool HostProcess::write_stdin(std::string_view bytes) {
  // A child that has gone raises SIGPIPE; keep it from ending the test run by
  // blocking it on this thread and taking it back if it came.
  sigset_t pipe_signal;
  sigset_t previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  const auto written = stdin_.write_all(bytes, Clock::now() + std::chrono::seconds(10));
  // The pending signal must be taken before the mask is restored, or it would be delivered then.
  // The zero timeout keeps this from blocking when none is pending, as when SIGPIPE is ignored.
  if (!written && written.error() == std::errc::broken_pipe) {
    const timespec zero{};
    sigtimedwait(&pipe_signal, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written.has_value();
}

std::optional<std::string> HostProcess::read_stdout_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The buffer is searched first because one read can bring several lines: after "a\nb" this
    // call returns "a\n" and "b" waits for the next.
    if (const auto feed = stdout_buffered_.find('\n'); feed != std::string::npos) {
      std::string line = stdout_buffered_.substr(0, feed + 1);
      stdout_buffered_.erase(0, feed + 1);
      return line;
    }
    // A partial line stays buffered on a timeout, so a later call can complete it.
    if (!readable_before(stdout_.native(), deadline)) return std::nullopt;
    char chunk[4096];
    const auto read = stdout_.read(chunk);
    // At the end the unfinished rest is handed out once; further calls return "".
    if (!read || *read == 0) return std::exchange(stdout_buffered_, {});
    stdout_buffered_.append(chunk, *read);
  }
}

std::optional<std::string> HostProcess::read_stderr_to_end(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string text;
  for (;;) {
    // The deadline covers the whole stream, not each chunk, and text gathered before a timeout is
    // not returned.
    if (!readable_before(stderr_.native(), deadline)) return std::nullopt;
    char chunk[4096];
    const auto read = stderr_.read(chunk);
    if (!read || *read == 0) return text;
    text.append(chunk, *read);
  }
}

std::optional<int> HostProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int status = 0;
    // WNOHANG returns 0 while the child runs, which leads to the deadline check and a short sleep.
    // Because the check follows the call, a zero timeout still reaps a child that has ended.
    const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
    if (reaped == pid_) {
      status_ = status;
    } else if (reaped < 0 && errno != EINTR) {
      return std::nullopt;
    } else if (Clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return status_;
}

void HostProcess::kill_now() {
  // Only sends the signal; status_ stays empty until wait reaps the child.
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

std::optional<int> exit_code_of(int wait_status) {
  // On Linux, exit code 3 arrives as status 768 and gives 3, while a child ended by SIGKILL gives
  // nullopt.
  if (!WIFEXITED(wait_status)) return std::nullopt;
  return WEXITSTATUS(wait_status);
}

// A child that builds a small process tree in the way its first argument
// names, prints "pid N" for every process of that tree and then "ready", and
// then behaves as the mode says. Every sleeper gives up after a minute, so
// that nothing outlives a broken test for long.
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::chrono::seconds kSafetySeconds{60};

[[noreturn]] void sleep_then_exit() {
  std::this_thread::sleep_for(kSafetySeconds);
  _exit(0);
}

void announce(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) std::printf("pid %d\n", static_cast<int>(pid));
  std::printf("ready\n");
  std::fflush(stdout);
}

// A child process that runs body and then lives for lifetime; returns once
// body is done, so that the tree is complete when it is announced.
pid_t fork_sleeper(void (*body)(), std::chrono::milliseconds lifetime = kSafetySeconds) {
  int done[2];
  if (pipe(done) != 0) std::exit(3);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) std::exit(3);
  if (pid == 0) {
    body();
    close(done[1]);
    std::this_thread::sleep_for(lifetime);
    _exit(0);
  }
  close(done[1]);
  char c;
  [[maybe_unused]] ssize_t n = read(done[0], &c, 1);
  close(done[0]);
  return pid;
}

void nothing() {}

// The command name of a process can hold anything; this one looks like the
// next fields of /proc/<pid>/stat to a reader that stops at the first ')'.
void odd_name() { prctl(PR_SET_NAME, "x) S 1 (y", 0, 0, 0); }

void ignore_every_signal() {
  for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_IGN);
}

// Fork, setsid in the middle process, fork again and let the middle exit: the
// grandchild is re-parented and in a session of its own.
pid_t daemonise() {
  int link[2];
  if (pipe(link) != 0) std::exit(3);
  std::fflush(stdout);
  const pid_t middle = fork();
  if (middle == 0) {
    setsid();
    const pid_t daemon = fork_sleeper(nothing);
    [[maybe_unused]] ssize_t n = write(link[1], &daemon, sizeof daemon);
    _exit(0);
  }
  pid_t daemon = -1;
  if (read(link[0], &daemon, sizeof daemon) != sizeof daemon) std::exit(3);
  waitpid(middle, nullptr, 0);
  return daemon;
}

void* sleep_thread(void*) { sleep_then_exit(); }

// A chain of length processes, each the parent of the next: a tree that
// dies one level at a time, as each level's end re-parents the next to the
// keeper.
void chain(int length) {
  for (int level = 1; level < length; ++level) {
    std::printf("pid %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    const pid_t next = fork();
    if (next < 0) std::exit(3);
    if (next > 0) sleep_then_exit();
  }
  announce({getpid()});
}

void wait_for_line_on_stdin() {
  char c;
  while (read(0, &c, 1) == 1 && c != '\n') {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const pid_t self = getpid();
  if (mode == "exit") return std::atoi(argv[2]);
  if (mode == "sleep") announce({self});
  if (mode == "grandchild") announce({self, fork_sleeper(nothing)});
  if (mode == "odd-name") announce({self, fork_sleeper(odd_name)});
  if (mode == "daemon") announce({self, daemonise()});
  if (mode == "chain") chain(std::atoi(argv[2]));
  if (mode == "ignore-signals") {
    ignore_every_signal();
    announce({self, fork_sleeper(nothing)});
  }
  if (mode == "thread-exit") {
    pthread_t thread;
    pthread_create(&thread, nullptr, sleep_thread, nullptr);
    announce({self});
    pthread_exit(nullptr);  // the process lives on in the other thread
  }
  if (mode == "short-tree") {
    announce({self, fork_sleeper(nothing, std::chrono::milliseconds(300))});
    return 0;
  }
  if (mode == "echo-stdin") {
    char buffer[256];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    std::printf("eof\n");
    return 0;
  }
  if (mode == "kill-owner") {
    announce({self, fork_sleeper(nothing)});
    wait_for_line_on_stdin();
    kill(std::atoi(argv[2]), SIGKILL);
  }
  if (mode.empty()) return 2;
  sleep_then_exit();
}

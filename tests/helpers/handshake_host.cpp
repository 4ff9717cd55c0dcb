// A stand-in for the packaged host at the shutdown handshake. It prints
// "pid N" for each process it made and "ready", then acts as its first
// argument says:
//   exit CODE               exit at once with CODE
//   record CODE [DELAY_MS]  read standard input to its end, print "read HEX"
//                           of every byte read, wait DELAY_MS, exit with CODE
//   record-tree CODE        the same with a sleeping child of its own
//   ignore                  never read standard input, keep running
//   full-input              shrink its input pipe to one page, fill it, keep
//                           running without reading
// Every sleeper gives up after a minute, so that nothing outlives a broken
// test for long.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSafetySeconds = 60;

[[noreturn]] void sleep_then_exit() {
  sleep(kSafetySeconds);
  _exit(0);
}

void announce(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) std::printf("pid %d\n", static_cast<int>(pid));
  std::printf("ready\n");
  std::fflush(stdout);
}

pid_t fork_sleeper() {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) std::exit(90);
  if (pid == 0) sleep_then_exit();
  return pid;
}

void record_input() {
  std::string input;
  char buffer[256];
  ssize_t n;
  while ((n = read(0, buffer, sizeof buffer)) > 0) input.append(buffer, static_cast<std::size_t>(n));
  std::printf("read ");
  for (const unsigned char c : input) std::printf("%02x", c);
  std::printf("\n");
  std::fflush(stdout);
}

// The pipe's other end, reached through /proc, lets this process fill its own
// input so that the shell's next write finds no room.
void fill_input() {
  if (fcntl(0, F_SETPIPE_SZ, 4096) < 0) std::exit(91);
  const int writer = open("/proc/self/fd/0", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer < 0) std::exit(92);
  const char filler[512] = {};
  while (write(writer, filler, sizeof filler) > 0) {
  }
  close(writer);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int code = argc > 2 ? std::atoi(argv[2]) : 0;
  if (mode == "exit") {
    announce({getpid()});
    return code;
  }
  if (mode == "record") {
    announce({getpid()});
    record_input();
    if (argc > 3) usleep(static_cast<useconds_t>(std::atoi(argv[3])) * 1000);
    return code;
  }
  if (mode == "record-tree") {
    announce({getpid(), fork_sleeper()});
    record_input();
    return code;
  }
  if (mode == "ignore") {
    announce({getpid()});
    sleep_then_exit();
  }
  if (mode == "full-input") {
    fill_input();
    announce({getpid()});
    sleep_then_exit();
  }
  return 2;
}

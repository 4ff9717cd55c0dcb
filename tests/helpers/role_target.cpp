// A target program for the supervisor and worker roles. Arguments: a trace
// file, a mode and its values. Once started it writes the trace file in one
// piece (written aside, then renamed): "target N" (itself), "parent N" (the
// process that started it) and "background N" for each process it leaves,
// then "ready". Modes:
//   exit CODE        exits with CODE
//   background CODE  leaves a sleeping child behind and exits with CODE
//   session CODE     leaves behind a child that has called setsid(), exits with CODE
//   wait             starts both kinds of child and sleeps
// Every sleeper gives up after a minute, so that nothing outlives a broken
// test for long.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSafetySeconds = 60;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "role_target: %s\n", what);
  std::exit(3);
}

// A sleeping child; with new_session it is in a session of its own by the
// time this returns.
pid_t leave_sleeper(bool new_session) {
  int started[2];
  if (pipe(started) != 0) fail("pipe");
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    if (new_session && setsid() < 0) _exit(3);
    close(started[1]);
    sleep(kSafetySeconds);
    _exit(0);
  }
  close(started[1]);
  char byte;
  if (read(started[0], &byte, 1) != 0) fail("sleeper start");
  close(started[0]);
  return pid;
}

void write_trace(const std::string& path, const std::vector<pid_t>& background) {
  std::string text = "target " + std::to_string(getpid()) + "\nparent " + std::to_string(getppid()) + "\n";
  for (const pid_t pid : background) text += "background " + std::to_string(pid) + "\n";
  text += "ready\n";
  const std::string aside = path + ".part";
  FILE* file = std::fopen(aside.c_str(), "w");
  if (file == nullptr || std::fputs(text.c_str(), file) < 0 || std::fclose(file) != 0) fail("trace");
  if (std::rename(aside.c_str(), path.c_str()) != 0) fail("trace rename");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: role_target TRACE MODE [CODE]");
  const std::string trace = argv[1];
  const std::string mode = argv[2];
  const int code = argc > 3 ? std::atoi(argv[3]) : 0;
  if (mode == "exit") {
    write_trace(trace, {});
    return code;
  }
  if (mode == "background" || mode == "session") {
    write_trace(trace, {leave_sleeper(mode == "session")});
    return code;
  }
  if (mode == "wait") {
    write_trace(trace, {leave_sleeper(false), leave_sleeper(true)});
    sleep(kSafetySeconds);
    return 0;
  }
  fail("unknown mode");
}

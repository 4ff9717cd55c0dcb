// Contains a process tree, prints the pids of everything involved ("owner N",
// "keeper N", "pid N" for the tree, "copy N" for a forked copy of itself),
// then "ready", and waits to be killed. Arguments: the tree_child helper and
// how the owner dies: "test-kills" (by the test), "descendant-kills" (its own
// tree kills it), "copy-survives" (by the test, while a forked copy of the
// owner still holds every descriptor it had).
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/owned_job.h"
#include "platform/process.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "job_owner: %s\n", what);
  _exit(3);
}

// The parent field of /proc/<pid>/stat.
int parent_of(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text;
  std::getline(stat, text);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  return std::atoi(text.c_str() + close + 4);
}

void print_keeper() {
  DIR* proc = opendir("/proc");
  while (const dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") == std::string::npos && parent_of(name) == getpid()) {
      std::printf("keeper %s\n", name.c_str());
    }
  }
  closedir(proc);
}

// Copies the tree's lines up to its "ready".
void relay_tree_lines(platform::Pipe& out) {
  std::string line;
  char c;
  while (true) {
    auto n = out.read({&c, 1});
    if (!n || *n == 0) fail("tree output ended");
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line == "ready") return;
    std::printf("%s\n", line.c_str());
    line.clear();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) fail("usage: job_owner TREE_CHILD MODE");
  const std::string mode = argv[2];
  platform::ProcessCommand command{argv[1], {"grandchild"}, {}, platform::StandardStreams::Pipes, true};
  if (mode == "descendant-kills") command.arguments = {"kill-owner", std::to_string(getpid())};
  auto child = platform::start_process(command);
  if (!child) fail("start");
  auto job = platform::contain_in_job(*child);
  if (!job) fail("contain");
  platform::Pipe out = child->take_stdout();
  platform::Pipe in = child->take_stdin();

  std::printf("owner %d\n", static_cast<int>(getpid()));
  print_keeper();
  relay_tree_lines(out);
  if (mode == "copy-survives") {
    std::fflush(stdout);
    const pid_t copy = fork();
    if (copy == 0) {
      sleep(60);
      _exit(0);
    }
    std::printf("copy %d\n", static_cast<int>(copy));
  }
  std::printf("ready\n");
  std::fflush(stdout);
  if (mode == "descendant-kills") {
    auto written = in.write_all("go\n", std::chrono::steady_clock::now() + std::chrono::seconds(5));
    if (!written) fail("go");
  }
  sleep(60);
  return 0;
}

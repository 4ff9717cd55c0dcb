// Runs one host launch in a process whose environment the test chose:
// launch_probe PAYLOAD STATE. Prints "pid N", then "origin TEXT" or
// "failed TEXT"; after a launch, "confirmed yes|no" for the shutdown
// handshake. It exits once the handle has been let go.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "host_launch.h"
#include "host_state.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ::signal(SIGPIPE, SIG_IGN);  // as the program's entry does
  std::printf("pid %d\n", static_cast<int>(::getpid()));
  auto handle = launch_host(argv[1], argv[2]);
  if (handle) {
    std::printf("origin %s\n", handle->origin.c_str());
    std::printf("confirmed %s\n", shutdown_host(*handle->host_state) ? "yes" : "no");
  } else {
    std::printf("failed %s\n", handle.error().c_str());
  }
  return 0;
}

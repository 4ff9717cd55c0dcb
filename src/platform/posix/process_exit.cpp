/*
 * Flushes stdio by hand, because _exit would drop buffered output.
 */
#include "platform/process_exit.h"

#include <unistd.h>

#include <cstdio>

namespace platform {

void exit_process_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace platform

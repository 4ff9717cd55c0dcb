#include "platform/process_exit.h"

#include <windows.h>

#include <cstdio>

namespace platform {

void exit_process_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Not ExitProcess: it would run the libraries' detach code under threads
  // it has just stopped, whatever locks they held.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace platform

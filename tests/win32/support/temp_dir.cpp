/*
 * Makes a new folder for one object and removes it with its content in the destructor, where
 * errors are ignored so that nothing is thrown.
 */
#include "support/temp_dir.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

// A real C:\ path below the system's temporary folder.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
  for (;;) {
    // The process id separates test programs running together, the counter separates folders
    // within one. If the name exists, the loop tries the next.
    fs::path candidate = fs::path(base) / ("quenvar-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                           std::to_string(counter++) + "-" + std::to_string(::GetTickCount64()));
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = std::move(candidate);
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create a temporary folder");
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

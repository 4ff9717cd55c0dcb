/*
 * Finds the programs under test beside the running test program and tells Wine from Windows, so
 * that tests can skip what Wine does not support.
 */
#include "support/win32_test_support.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/environment.h"

namespace {

namespace fs = std::filesystem;

fs::path programs_dir() {
  const auto self = platform::current_executable_path();
  if (!self) throw std::runtime_error("cannot find the test program's own path");
  return self->parent_path();
}

}  // namespace

fs::path quenvar_exe() { return programs_dir() / QUENVAR_EXE_NAME; }

fs::path helper_exe(std::string_view name) { return programs_dir() / (std::string(name) + ".exe"); }

bool running_under_wine() {
  // GetModuleHandleW adds no reference to the module, so there is nothing to release.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool display_available() { return !running_under_wine() || std::getenv("DISPLAY") != nullptr; }

#include "support/win32_test_support.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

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
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool display_available() { return !running_under_wine() || std::getenv("DISPLAY") != nullptr; }

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
  for (;;) {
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

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

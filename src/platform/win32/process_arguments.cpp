/*
 * Returns this process's arguments as narrow strings, the program first, by splitting its wide
 * command line.
 */
#include "platform/process_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "platform/win32/last_error.h"
#include "platform/win32/wide_text.h"

namespace platform {

std::expected<std::vector<std::string>, std::error_code> process_arguments() {
  int count = 0;
  LPWSTR* raw = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (raw == nullptr) return std::unexpected(win32::last_error());
  // The array and its strings are one allocation, so a single LocalFree releases both, even when
  // building the result throws.
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> arguments(raw, &::LocalFree);
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) result.push_back(win32::narrow(raw[i]));
  return result;
}

}  // namespace platform

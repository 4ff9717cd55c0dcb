// A target program for the Windows tests. The first argument names what it
// does:
//   exit CODE                    ends with CODE (any 32-bit value)
//   args FILE ARG...             writes each ARG's UTF-16 units in hex, one ARG a line
//   env NAME FILE                writes the variable's value as WTF-8, or "<unset>"
//   cat                          copies standard input to standard output
//   stderr TEXT                  writes TEXT on standard error
//   sleep MS                     sleeps, then ends with 0
//   spawn GO PID CODE            once GO exists, starts "sleep 60000", writes its
//                                process id to PID, and ends with CODE
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/win32/wide_text.h"

namespace {

void write_text(const wchar_t* path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

int echo_arguments(const std::vector<std::wstring>& args) {
  std::string lines;
  for (std::size_t i = 3; i < args.size(); ++i) {
    char unit[8];
    for (const wchar_t c : args[i]) {
      std::snprintf(unit, sizeof unit, "%04x ", static_cast<unsigned>(c));
      lines += unit;
    }
    lines += '\n';
  }
  write_text(args[2].c_str(), lines);
  return 0;
}

int copy_input() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    DWORD written = 0;
    if (!::WriteFile(out, buffer, got, &written, nullptr)) return 1;
  }
  return 0;
}

int spawn_and_exit(const std::vector<std::wstring>& args) {
  while (::GetFileAttributesW(args[2].c_str()) == INVALID_FILE_ATTRIBUTES) ::Sleep(5);
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" sleep 60000";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &started)) {
    return 99;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  write_text(args[3].c_str(), std::to_string(started.dwProcessId));
  return std::stoi(args[4]);
}

int run(const std::vector<std::wstring>& args) {
  const std::wstring& mode = args.size() > 1 ? args[1] : L"";
  if (mode == L"exit" && args.size() == 3) return static_cast<int>(std::stoull(args[2], nullptr, 0));
  if (mode == L"args" && args.size() >= 3) return echo_arguments(args);
  if (mode == L"env" && args.size() == 4) {
    const auto value = platform::environment_variable(platform::win32::narrow(args[2]));
    write_text(args[3].c_str(), value ? *value : "<unset>");
    return 0;
  }
  if (mode == L"cat") return copy_input();
  if (mode == L"stderr" && args.size() == 3) {
    const std::string text = platform::win32::narrow(args[2]);
    DWORD written = 0;
    return ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
                       nullptr)
               ? 0
               : 1;
  }
  if (mode == L"sleep" && args.size() == 3) {
    ::Sleep(static_cast<DWORD>(std::stoul(args[2])));
    return 0;
  }
  if (mode == L"spawn" && args.size() == 5) return spawn_and_exit(args);
  return 98;
}

}  // namespace

int wmain() {
  int count = 0;
  LPWSTR* raw = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  const std::vector<std::wstring> args(raw, raw + count);
  ::LocalFree(raw);
  return run(args);
}

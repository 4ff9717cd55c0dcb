/*
 * Runs a function on a new thread with an optional name and stack size, either detached or waited
 * for. Both ways go through start, which hands the name and body to thread_main in a
 * heap-allocated Start. A false result means that the thread was not created and the body never
 * ran.
 */
#include "platform/thread.h"

#include <windows.h>

#include <memory>
#include <string>

#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// Windows 10 1607 and later; earlier systems run the thread unnamed.
void set_thread_name(const std::wstring& name) {
  using SetThreadDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Looked up at run time, because a direct import would keep the program from loading on systems
  // that lack the function.
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
  if (found == nullptr) return;
  reinterpret_cast<SetThreadDescription>(reinterpret_cast<void*>(found))(::GetCurrentThread(), name.c_str());
}

struct Start {
  std::wstring name;
  std::function<void()> body;
};

DWORD WINAPI thread_main(LPVOID raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  if (!start->name.empty()) set_thread_name(start->name);
  start->body();
  return 0;
}

win32::UniqueHandle start(const ThreadOptions& options, std::function<void()> body) {
  auto data = std::make_unique<Start>(Start{win32::widen(options.name), std::move(body)});
  // The size is what the thread may grow to, not memory committed up front.
  win32::UniqueHandle thread(::CreateThread(nullptr, options.stack_size, thread_main, data.get(),
                                            options.stack_size != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr));
  // The new thread may already have finished and deleted the Start, so after a successful creation
  // the pointer is only let go, never followed.
  if (thread.valid()) data.release();  // the thread owns it now
  return thread;
}

}  // namespace

bool start_detached_thread(const ThreadOptions& options, std::function<void()> body) {
  // The temporary handle closes here, which does not stop the thread.
  return start(options, std::move(body)).valid();
}

bool run_on_thread(const ThreadOptions& options, std::function<void()> body) {
  const win32::UniqueHandle thread = start(options, std::move(body));
  if (!thread.valid()) return false;
  ::WaitForSingleObject(thread.get(), INFINITE);
  // The wait has no time limit, so the body has finished by now and may have used the caller's
  // local variables by reference.
  return true;
}

}  // namespace platform

#include <windows.h>

#include <array>
#include <cwchar>
#include <memory>

#include "platform/process.h"
#include "platform/win32/child_state.h"
#include "platform/win32/command_line.h"
#include "platform/win32/last_error.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

using win32::UniqueHandle;

constexpr DWORD kCreationFlags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;

// The child's standard handles, each an inheritable copy made for this start
// alone (none where there is no stream), and the parent's pipe ends.
struct Streams {
  std::array<UniqueHandle, 3> child;
  Pipe parent_stdin;
  Pipe parent_stdout;
  Pipe parent_stderr;
};

std::expected<UniqueHandle, std::error_code> inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(win32::last_error());
  }
  return UniqueHandle(copy);
}

// Where the caller has no standard handle, or one that cannot be copied, the
// child has none either.
Streams inherited_streams() {
  Streams streams;
  constexpr std::array<DWORD, 3> kStandard = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (std::size_t i = 0; i < kStandard.size(); ++i) {
    const HANDLE own = ::GetStdHandle(kStandard[i]);
    if (own == nullptr || own == INVALID_HANDLE_VALUE) continue;
    if (auto copy = inheritable_copy(own)) streams.child[i] = std::move(*copy);
  }
  return streams;
}

std::expected<Streams, std::error_code> piped_streams() {
  auto in = make_pipe();
  if (!in) return std::unexpected(in.error());
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  auto err = make_pipe();
  if (!err) return std::unexpected(err.error());
  // So that a writer with a deadline cannot hang on a child that stopped
  // reading; the child's end keeps blocking.
  if (auto set = in->write.set_non_blocking(); !set) return std::unexpected(set.error());
  Streams streams;
  const std::array<const Pipe*, 3> child_ends = {&in->read, &out->write, &err->write};
  for (std::size_t i = 0; i < child_ends.size(); ++i) {
    auto copy = inheritable_copy(child_ends[i]->native());
    if (!copy) return std::unexpected(copy.error());
    streams.child[i] = std::move(*copy);
  }
  streams.parent_stdin = std::move(in->write);
  streams.parent_stdout = std::move(out->read);
  streams.parent_stderr = std::move(err->read);
  return streams;
}

// Names the only handles the child inherits, so that a start on one thread
// never hands a child the inheritable copies that another thread is making.
class InheritedHandleList {
 public:
  explicit InheritedHandleList(const std::array<UniqueHandle, 3>& handles) {
    for (const UniqueHandle& handle : handles) {
      if (handle.valid()) handles_.push_back(handle.get());
    }
  }
  InheritedHandleList(const InheritedHandleList&) = delete;
  InheritedHandleList& operator=(const InheritedHandleList&) = delete;
  ~InheritedHandleList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }

  bool empty() const { return handles_.empty(); }

  std::expected<LPPROC_THREAD_ATTRIBUTE_LIST, std::error_code> attributes() {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return std::unexpected(win32::last_error());
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return std::unexpected(win32::last_error());
    }
    return list_;
  }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// This process's environment as it is now, with the command's changes.
std::wstring environment_for(const std::vector<EnvironmentChange>& changes) {
  std::wstring current;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    const wchar_t* end = block;
    while (*end != L'\0') end += std::wcslen(end) + 1;
    current.assign(block, static_cast<std::size_t>(end - block));
    ::FreeEnvironmentStringsW(block);
  }
  std::vector<win32::WideEnvironmentChange> wide;
  for (const EnvironmentChange& change : changes) {
    wide.push_back({win32::widen(change.name),
                    change.value ? std::optional<std::wstring>(win32::widen(*change.value)) : std::nullopt});
  }
  return win32::environment_block(current, wide);
}

}  // namespace

// Started as the command says, outside any job: the job, when one is wanted,
// is made and the process assigned to it afterwards (contain_in_job).
std::expected<ChildProcess, std::error_code> start_process(const ProcessCommand& command) {
  auto streams = command.streams == StandardStreams::Pipes ? piped_streams() : inherited_streams();
  if (!streams) return std::unexpected(streams.error());

  std::vector<std::wstring> arguments;
  for (const std::string& argument : command.arguments) arguments.push_back(win32::widen(argument));
  std::wstring line = win32::command_line(command.program.native(), arguments);
  std::wstring environment = environment_for(command.environment);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams->child[0].get();
  startup.StartupInfo.hStdOutput = streams->child[1].get();
  startup.StartupInfo.hStdError = streams->child[2].get();
  InheritedHandleList inherited(streams->child);
  if (!inherited.empty()) {
    auto attributes = inherited.attributes();
    if (!attributes) return std::unexpected(attributes.error());
    startup.lpAttributeList = *attributes;
  }

  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(command.program.c_str(), line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                        kCreationFlags, environment.data(), nullptr, &startup.StartupInfo, &started)) {
    return std::unexpected(win32::last_error());
  }
  ::CloseHandle(started.hThread);
  auto state = std::make_unique<ChildProcess::State>();
  state->process.reset(started.hProcess);
  // The child's copies close here, when streams goes.
  return ChildProcess(std::move(state), std::move(streams->parent_stdin), std::move(streams->parent_stdout),
                      std::move(streams->parent_stderr));
}

}  // namespace platform

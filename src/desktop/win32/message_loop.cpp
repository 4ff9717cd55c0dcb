/*
 * Carries exit requests to the main thread's run loop through a message-only window. create()
 * makes the window and ties it to the object, run() pumps the thread's messages, and post_exit()
 * queues a request that window_procedure passes on to request(). Setting begun_ there is what
 * stops run().
 */
#include "desktop/win32/message_loop.h"

namespace desktop::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"QuenvarMessageLoop";
constexpr UINT kStartedMessage = WM_APP + 1;
// wparam: whether a code comes with the request; lparam: the code.
constexpr UINT kExitMessage = WM_APP + 2;

bool register_window_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kWindowClass;
  // The class is registered once per process, so a second loop finds it already there and can use
  // it.
  return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

std::unique_ptr<MessageLoop> MessageLoop::create() {
  if (!register_window_class()) return nullptr;
  const HWND window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return nullptr;
  // The pointer is stored before the procedure is switched, so window_procedure finds its loop
  // from its first message on. The object stays at this address when the unique_ptr is moved.
  std::unique_ptr<MessageLoop> loop(new MessageLoop(window));
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop.get()));
  ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MessageLoop::window_procedure));
  return loop;
}

MessageLoop::~MessageLoop() { ::DestroyWindow(window_); }

void MessageLoop::post_exit(std::optional<std::int32_t> code) const {
  ::PostMessageW(window_, kExitMessage, code.has_value(), static_cast<LPARAM>(code.value_or(0)));
}

void MessageLoop::run(void (*started)(void*), void* context) {
  started_ = started;
  started_context_ = context;
  // Queued before any other message this loop takes, so that it comes first.
  ::PostMessageW(window_, kStartedMessage, 0, 0);
  MSG message;
  // begun_ is tested before waiting, so an exit request dispatched by a nested loop ends this one
  // without needing another message. WM_QUIT (0) and a GetMessageW error (-1) end it too.
  while (!begun_ && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void MessageLoop::request(std::optional<std::int32_t> code) {
  if (begun_) return;
  begun_ = true;
  code_ = code;
}

LRESULT CALLBACK MessageLoop::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* loop = reinterpret_cast<MessageLoop*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (loop != nullptr && message == kStartedMessage) {
    loop->started_(loop->started_context_);
    return 0;
  }
  if (loop != nullptr && message == kExitMessage) {
    // wparam keeps code 0 apart from no code: post_exit(0) arrives as 1 and 0 and gives 0, while
    // an empty request arrives as 0 and 0 and gives nullopt.
    loop->request(wparam != 0 ? std::optional<std::int32_t>(static_cast<std::int32_t>(lparam)) : std::nullopt);
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace desktop::win32

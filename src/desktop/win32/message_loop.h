#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace desktop::win32 {

// The run loop's exit, carried by a message-only window of the main thread so
// that requests from any thread reach it, also while a message box on that
// thread runs its own loop. The first request marks the exit as begun and
// keeps its code; later ones are dropped.
class MessageLoop {
 public:
  static std::unique_ptr<MessageLoop> create();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;
  ~MessageLoop();

  // Any thread. A request that reaches a loop already gone is dropped.
  void post_exit(std::optional<std::int32_t> code) const;
  // Main thread: `started` once, from inside the loop, then messages until an
  // exit request. Exits only here, at the outer loop, never inside a nested
  // one (a message box's).
  void run(void (*started)(void*), void* context);
  std::optional<std::int32_t> code() const { return code_; }

 private:
  explicit MessageLoop(HWND window) : window_(window) {}
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void request(std::optional<std::int32_t> code);

  HWND window_;
  bool begun_ = false;
  std::optional<std::int32_t> code_;
  void (*started_)(void*) = nullptr;
  void* started_context_ = nullptr;
};

}  // namespace desktop::win32

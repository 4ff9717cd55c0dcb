#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "desktop/application.h"
#include "desktop/folder_dialog.h"
#include "picker_reply.h"
#include "picker_state.h"

// Serves one folder-picker request of the host: takes the one-picker slot,
// shows the folder dialog from a thread of its own and waits, first for the
// dialog to appear (until the session's deadline), then for its answer.

inline constexpr std::string_view kFolderPickerTitle = "Escolha a pasta para adotar como mesa";
inline constexpr std::string_view kFolderPickerThreadName = "quenvar-folder-picker";

// The dialog's foreground retry timer: every 100 ms, giving up after the
// 20th failed tick.
inline constexpr std::uint32_t FOREGROUND_TIMER_ID = 0xD126;
inline constexpr std::chrono::milliseconds kForegroundRetryPeriod{100};
inline constexpr std::uint32_t kForegroundFailedTicksAllowed = 19;

// Process-wide rather than per request: at most one dialog exists at a time,
// since the slot stays taken until its dialog thread is done with it.
// Set when the current dialog could not be brought to the foreground.
extern std::atomic<bool> FOREGROUND_FAILED;
// The current dialog's failed foreground attempts.
extern std::atomic<std::uint32_t> FOREGROUND_ATTEMPTS;

// What a picker needs of the desktop and the platform. Tests replace what
// cannot be made to fail for real.
struct PickerSystem {
  std::function<bool(desktop::WindowId)> window_alive;
  std::function<void(desktop::WindowId)> enable_window;
  // Starts body on a detached thread; false when none could be started.
  std::function<bool(std::function<void()> body)> start_dialog_thread;
  // Blocks until the dialog has ended.
  std::function<desktop::FolderDialogResult(desktop::FolderDialogOptions)> run_dialog;
};

// The real window registry, a thread named kFolderPickerThreadName and the
// desktop layer's folder dialog.
PickerSystem desktop_picker_system();

// Never fails: every failure is the reply's status. Returns once the reply
// is settled, which lasts as long as the user keeps the dialog open. Called
// on the line channel's thread, one request at a time.
PickerReply run_picker(const std::shared_ptr<PickerState>& picker, desktop::WindowId owner);
PickerReply run_picker(const std::shared_ptr<PickerState>& picker, desktop::WindowId owner,
                       const PickerSystem& system);

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Centres the dialog over the owner; a dialog wider or taller than the owner
// starts at the owner's left or top edge, never left of or above it.
ScreenPoint centred_dialog_position(const desktop::ScreenRect& owner, const desktop::ScreenRect& dialog);

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "desktop/application.h"

// The system's folder dialog. It runs on the main thread while the thread
// that asked for it waits, as a modal call would; the owner window stays
// usable meanwhile.
namespace desktop {

// A window's outer rectangle in screen coordinates.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// The open dialog as its own handlers see it: main thread only, and only
// inside those handlers.
class FolderDialogControl {
 public:
  virtual ~FolderDialogControl() = default;

  // The id that post_dialog_close takes.
  virtual DialogId id() const = 0;
  // Ends the dialog without a choice. Queued, so it is safe inside a handler.
  virtual void end() = 0;
  // The same, from on_initialized, for a dialog that is to go unseen: where
  // the system initialises a dialog before it shows it, it never shows.
  virtual void end_unseen() { end(); }
  // Nothing when the owner is gone or its rectangle cannot be read.
  virtual std::optional<ScreenRect> owner_rect() const = 0;
  virtual std::optional<ScreenRect> dialog_rect() const = 0;
  virtual void move_to(std::int32_t x, std::int32_t y) = 0;
  // Raises the dialog and asks for the focus; true when it has the focus.
  virtual bool bring_to_foreground() = 0;
  // Calls tick every period until kill_timer(id) or the dialog's end; a timer
  // started again under the same id replaces the first. False when no timer
  // could be made.
  virtual bool start_timer(std::uint32_t id, std::chrono::milliseconds period,
                           std::function<void(FolderDialogControl&)> tick) = 0;
  virtual void kill_timer(std::uint32_t id) = 0;
};

struct FolderDialogOptions {
  WindowId owner = 0;
  std::string title;
  // Main thread, once, when the dialog first appears.
  std::function<void(FolderDialogControl&)> on_initialized;
  // Main thread, when the dialog has answered and before it goes.
  std::function<void()> on_ended;
};

enum class FolderDialogEnd {
  NoChoice,        // cancelled or ended; also when no dialog could be shown
  Chosen,          // the user accepted a folder
  PathUnreadable,  // accepted, but the folder has no local path
};

struct FolderDialogResult {
  FolderDialogEnd end = FolderDialogEnd::NoChoice;
  std::filesystem::path path;  // Chosen only; need not be valid UTF-8
};

// Shows a folder dialog owned by options.owner and returns when it has
// ended. Any thread but the main thread. When the run loop is not running
// (or there is no display) it returns NoChoice at once.
FolderDialogResult run_folder_dialog(FolderDialogOptions options);

}  // namespace desktop

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "desktop/application.h"
#include "picker_reply.h"

// The state shared by everyone who opens, watches or closes the folder
// picker: at most one picker at a time, its dialog must appear in time, and
// other threads must be able to close it.

// How long a dialog has to appear once its request is taken up.
inline constexpr std::chrono::steady_clock::duration kPickerAppearanceLimit = std::chrono::milliseconds(2500);

// A session leaves Waiting at most once, to Shown or to Expired; Closed can
// follow any state.
enum class PickerSessionState : std::uint8_t { Waiting = 0, Shown = 1, Expired = 2, Closed = 3 };

// One folder-picker request, shared by its waiter, its dialog thread and the
// slot.
struct PickerSession {
  explicit PickerSession(std::chrono::steady_clock::time_point deadline) : deadline(deadline) {}

  // A dialog that appears at or after this instant is too late.
  const std::chrono::steady_clock::time_point deadline;
  std::atomic<PickerSessionState> state{PickerSessionState::Waiting};
};

struct PickerState {
  using DialogCloser = std::function<void(desktop::DialogId)>;

  explicit PickerState(DialogCloser post_close) : post_close(std::move(post_close)) {}

  // The one-picker slot: holds the running request's session, empty when no
  // picker runs. A session enters only while the slot is empty and `closing`
  // is clear, both tested under `mutex`.
  struct Slot {
    std::mutex mutex;
    std::shared_ptr<PickerSession> session;
  };

  Slot active;
  // The dialog that is open now; 0 when none.
  std::atomic<desktop::DialogId> dialog{0};
  // Set for good once the host has stopped or the shutdown has begun.
  std::atomic<bool> closing{false};
  // Ends a dialog as if cancelled, without waiting for it; must not block.
  const DialogCloser post_close;
};

// An empty picker state that closes dialogs through the desktop layer.
std::shared_ptr<PickerState> new_picker_state();

std::shared_ptr<PickerSession> new_picker_session(std::chrono::steady_clock::time_point start);

// Expires the session first when now is at or past its deadline.
bool is_session_waiting(PickerSession& session, std::chrono::steady_clock::time_point now);
// Claims the session for a dialog that appears at now; fails once it has left
// Waiting or its deadline has passed.
bool try_mark_shown(PickerSession& session, std::chrono::steady_clock::time_point now);
// Only a Waiting session expires.
void expire_session(PickerSession& session);
bool is_dialog_shown(const PickerSession& session);
bool is_session_ended(const PickerSession& session);
void mark_session_closed(PickerSession& session);

// Only a dialog that really appeared answers for itself: a closed session
// answers "cancelled", one that never appeared "error".
PickerReply finalize_picker_reply(const PickerSession& session, PickerReply reply);

// Marks the running session closed and ends its dialog if one is published.
// Callable from any thread; does not wait for the dialog.
void close_picker_dialog(PickerState& picker);
// As close_picker_dialog, and no picker opens from now on.
void close_picker_for_exit(PickerState& picker);

// Frees the slot when its session's dialog is done with it.
class PickerSessionGuard {
 public:
  PickerSessionGuard(std::shared_ptr<PickerState> picker, std::shared_ptr<PickerSession> session)
      : picker(std::move(picker)), session(std::move(session)) {}
  PickerSessionGuard(const PickerSessionGuard&) = delete;
  PickerSessionGuard& operator=(const PickerSessionGuard&) = delete;
  ~PickerSessionGuard();

  const std::shared_ptr<PickerState> picker;
  const std::shared_ptr<PickerSession> session;
};

// Empties the slot only if it still holds this very guard's session.
void release_picker_session(const PickerSessionGuard& guard);

#include "folder_picker.h"

#include <algorithm>
#include <string>
#include <utility>

#include "picked_folder_check.h"
#include "picker_event_channel.h"
#include "platform/thread.h"

std::atomic<bool> FOREGROUND_FAILED{false};
std::atomic<std::uint32_t> FOREGROUND_ATTEMPTS{0};

namespace {

using Clock = std::chrono::steady_clock;

using RunDialog = std::function<desktop::FolderDialogResult(desktop::FolderDialogOptions)>;

// What the dialog thread is started with; it owns the only sending end.
struct PickerStart {
  PickerEventSender sender;
  std::shared_ptr<PickerState> picker;
  std::shared_ptr<PickerSession> session;
  desktop::WindowId owner;
  RunDialog run_dialog;
};

// One tick of the foreground retry timer.
void foreground_timer(desktop::FolderDialogControl& dialog) {
  if (dialog.bring_to_foreground()) {
    dialog.kill_timer(FOREGROUND_TIMER_ID);
    return;
  }
  if (FOREGROUND_ATTEMPTS.fetch_add(1) < kForegroundFailedTicksAllowed) return;
  dialog.kill_timer(FOREGROUND_TIMER_ID);
  FOREGROUND_FAILED.store(true);
  dialog.end();
}

// The dialog's initialisation, on the main thread: claims the session,
// publishes the dialog, ends it when it came too late or was closed, else
// centres it over its owner, brings it forward and starts the retry timer.
void on_picker_dialog_initialized(PickerState& picker, PickerSession& session, PickerEventSender& events,
                                  desktop::FolderDialogControl& dialog) {
  if (!try_mark_shown(session, Clock::now())) {
    if (is_session_ended(session)) dialog.end_unseen();
    return;
  }
  events.send(PickerEvent::shown());
  picker.dialog.store(dialog.id());
  // Published before these tests: a close that found no dialog to end is
  // caught here.
  if (is_session_ended(session)) {
    dialog.end_unseen();
    return;
  }
  if (picker.closing.load()) {
    dialog.end();
    return;
  }
  const auto owner = dialog.owner_rect();
  const auto own = owner ? dialog.dialog_rect() : std::nullopt;
  if (owner && own) {
    const ScreenPoint at = centred_dialog_position(*owner, *own);
    dialog.move_to(at.x, at.y);
  }
  dialog.bring_to_foreground();
  FOREGROUND_ATTEMPTS.store(0);
  if (!dialog.start_timer(FOREGROUND_TIMER_ID, kForegroundRetryPeriod, foreground_timer)) {
    FOREGROUND_FAILED.store(true);
    dialog.end();
  }
}

PickerReply decide_reply(const PickerState& picker, const desktop::FolderDialogResult& result) {
  if (FOREGROUND_FAILED.load()) return PickerReply::error();
  if (result.end == desktop::FolderDialogEnd::NoChoice || picker.closing.load()) return PickerReply::cancelled();
  if (result.end == desktop::FolderDialogEnd::PathUnreadable) return PickerReply::error();
  return check_picked_path(result.path);
}

PickerReply picker_dialog_thread(const std::shared_ptr<PickerState>& picker, desktop::WindowId owner,
                                 const std::shared_ptr<PickerSession>& session, PickerEventSender& sender,
                                 const RunDialog& run_dialog) {
  // Not finalised here: run_picker finalises it.
  if (!is_session_waiting(*session, Clock::now()) || picker->closing.load()) return PickerReply::error();
  FOREGROUND_FAILED.store(false);
  const desktop::FolderDialogResult result = run_dialog({
      .owner = owner,
      .title = std::string(kFolderPickerTitle),
      .on_initialized =
          [&picker, &session, &sender](desktop::FolderDialogControl& dialog) {
            on_picker_dialog_initialized(*picker, *session, sender, dialog);
          },
      // The dialog's timer is gone by now; a close that comes later has no
      // dialog to reach.
      .on_ended = [picker] { picker->dialog.store(0); },
  });
  // Also when the run loop stopped with the dialog still open.
  picker->dialog.store(0);
  return finalize_picker_reply(*session, decide_reply(*picker, result));
}

void picker_thread_main(PickerStart start) {
  PickerReply reply;
  {
    const PickerSessionGuard guard(start.picker, start.session);
    reply = picker_dialog_thread(start.picker, start.owner, start.session, start.sender, start.run_dialog);
  }
  // The slot is free before the reply arrives.
  start.sender.send(PickerEvent::reply_of(std::move(reply)));
}

// Waits for the dialog to appear until the deadline, then for its answer
// without limit.
PickerReply await_reply(PickerSession& session, PickerEventReceiver& events, const PickerSystem& system,
                        desktop::WindowId owner) {
  for (;;) {
    const bool shown = is_dialog_shown(session);
    auto event = shown ? events.receive() : events.receive_until(session.deadline);
    if (event) {
      if (event->kind == PickerEvent::Kind::Shown) continue;
      return finalize_picker_reply(session, std::move(event->reply));
    }
    if (event.error() == PickerReceiveFailure::Closed) return PickerReply::error();
    expire_session(session);
    // The dialog won the race for the session: its answer is awaited.
    if (is_dialog_shown(session)) continue;
    // A modal dialog still being made may have disabled its owner already.
    if (system.window_alive(owner)) system.enable_window(owner);
    return finalize_picker_reply(session, PickerReply::error());
  }
}

}  // namespace

PickerSystem desktop_picker_system() {
  return {
      .window_alive = desktop::is_window_alive,
      .enable_window = desktop::enable_window,
      .start_dialog_thread =
          [](std::function<void()> body) {
            return platform::start_detached_thread({.name = kFolderPickerThreadName}, std::move(body));
          },
      .run_dialog = desktop::run_folder_dialog,
  };
}

PickerReply run_picker(const std::shared_ptr<PickerState>& picker, desktop::WindowId owner) {
  static const PickerSystem system = desktop_picker_system();
  return run_picker(picker, owner, system);
}

PickerReply run_picker(const std::shared_ptr<PickerState>& picker, desktop::WindowId owner,
                       const PickerSystem& system) {
  const auto start = Clock::now();
  if (picker->closing.load() || owner == 0 || !system.window_alive(owner)) return PickerReply::error();
  const auto session = new_picker_session(start);
  {
    std::lock_guard lock(picker->active.mutex);
    if (picker->active.session || picker->closing.load()) return PickerReply::error();
    picker->active.session = session;
  }
  auto [sender, receiver] = make_picker_event_channel();
  auto body = [record = std::make_shared<PickerStart>(
                   PickerStart{std::move(sender), picker, session, owner, system.run_dialog})]() mutable {
    picker_thread_main(std::move(*record));
  };
  if (!system.start_dialog_thread(std::move(body))) {
    const PickerSessionGuard release(picker, session);
    return PickerReply::error();
  }
  return await_reply(*session, receiver, system, owner);
}

ScreenPoint centred_dialog_position(const desktop::ScreenRect& owner, const desktop::ScreenRect& dialog) {
  // In 64 bits: a difference of two 32-bit coordinates can overflow 32.
  const auto offset = [](std::int64_t owner_extent, std::int64_t dialog_extent) {
    return std::max<std::int64_t>(owner_extent - dialog_extent, 0) / 2;
  };
  const std::int64_t x = owner.left + offset(std::int64_t{owner.right} - owner.left,
                                             std::int64_t{dialog.right} - dialog.left);
  const std::int64_t y = owner.top + offset(std::int64_t{owner.bottom} - owner.top,
                                            std::int64_t{dialog.bottom} - dialog.top);
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

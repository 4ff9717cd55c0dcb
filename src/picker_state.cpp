#include "picker_state.h"

#include "invariant.h"

// Every atomic access here is sequentially consistent: the close and the
// appearing dialog each store, then load what the other stores, and only a
// single total order guarantees that the later of the two sees the earlier.

std::shared_ptr<PickerState> new_picker_state() {
  return std::make_shared<PickerState>(desktop::post_dialog_close);
}

std::shared_ptr<PickerSession> new_picker_session(std::chrono::steady_clock::time_point start) {
  return std::make_shared<PickerSession>(start + kPickerAppearanceLimit);
}

bool is_session_waiting(PickerSession& session, std::chrono::steady_clock::time_point now) {
  if (now >= session.deadline) expire_session(session);
  return session.state.load() == PickerSessionState::Waiting;
}

bool try_mark_shown(PickerSession& session, std::chrono::steady_clock::time_point now) {
  if (!is_session_waiting(session, now)) return false;
  auto expected = PickerSessionState::Waiting;
  return session.state.compare_exchange_strong(expected, PickerSessionState::Shown);
}

void expire_session(PickerSession& session) {
  auto expected = PickerSessionState::Waiting;
  session.state.compare_exchange_strong(expected, PickerSessionState::Expired);
}

bool is_dialog_shown(const PickerSession& session) { return session.state.load() == PickerSessionState::Shown; }

bool is_session_ended(const PickerSession& session) {
  const auto state = session.state.load();
  return state == PickerSessionState::Expired || state == PickerSessionState::Closed;
}

void mark_session_closed(PickerSession& session) { session.state.store(PickerSessionState::Closed); }

PickerReply finalize_picker_reply(const PickerSession& session, PickerReply reply) {
  switch (session.state.load()) {
    case PickerSessionState::Shown: return reply;
    case PickerSessionState::Closed: return PickerReply::cancelled();
    case PickerSessionState::Waiting:
    case PickerSessionState::Expired: return PickerReply::error();
  }
  invariant_failed("picker session in an unknown state");
}

void close_picker_dialog(PickerState& picker) {
  std::lock_guard lock(picker.active.mutex);
  if (!picker.active.session) return;
  // Closed before the load of `dialog`: a dialog that publishes itself after
  // this load finds its session ended and closes itself.
  mark_session_closed(*picker.active.session);
  if (const auto dialog = picker.dialog.load(); dialog != 0) picker.post_close(dialog);
}

void close_picker_for_exit(PickerState& picker) {
  picker.closing.store(true);
  close_picker_dialog(picker);
}

void release_picker_session(const PickerSessionGuard& guard) {
  std::lock_guard lock(guard.picker->active.mutex);
  // By identity: a later request's session may sit in the slot by now.
  if (guard.picker->active.session == guard.session) guard.picker->active.session.reset();
}

PickerSessionGuard::~PickerSessionGuard() { release_picker_session(*this); }

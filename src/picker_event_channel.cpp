/*
 * Passes events between two threads through a queue under one mutex. Each end clears its own flag
 * when destroyed: a departing sender wakes the receiver, a departing receiver makes later sends
 * fail.
 */
#include "picker_event_channel.h"

namespace {

// Runs under the caller's lock, after its wait. The queue is tested before the flag, so events
// sent before the sender went are still delivered. An empty queue with a live sender means that
// the deadline passed.
std::expected<PickerEvent, PickerReceiveFailure> take_front(picker_channel_detail::Shared& shared) {
  if (shared.events.empty()) {
    return std::unexpected(shared.sender_alive ? PickerReceiveFailure::TimedOut : PickerReceiveFailure::Closed);
  }
  PickerEvent event = std::move(shared.events.front());
  shared.events.pop_front();
  return event;
}

}  // namespace

PickerEventSender::~PickerEventSender() {
  if (!shared_) return;  // moved from
  std::lock_guard lock(shared_->mutex);
  shared_->sender_alive = false;
  shared_->changed.notify_all();
}

bool PickerEventSender::send(PickerEvent event) {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->receiver_alive) return false;
  shared_->events.push_back(std::move(event));
  shared_->changed.notify_all();
  return true;
}

PickerEventReceiver::~PickerEventReceiver() {
  if (!shared_) return;  // moved from
  std::lock_guard lock(shared_->mutex);
  shared_->receiver_alive = false;
  // Releases unread events now; the sender may keep the shared state alive longer.
  shared_->events.clear();
}

std::expected<PickerEvent, PickerReceiveFailure> PickerEventReceiver::receive() {
  std::unique_lock lock(shared_->mutex);
  // The predicate also covers events queued before the wait began, and spurious wakes.
  shared_->changed.wait(lock, [this] { return !shared_->events.empty() || !shared_->sender_alive; });
  return take_front(*shared_);
}

std::expected<PickerEvent, PickerReceiveFailure> PickerEventReceiver::receive_until(
    std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_until(lock, deadline, [this] { return !shared_->events.empty() || !shared_->sender_alive; });
  return take_front(*shared_);
}

PickerEventChannel make_picker_event_channel() {
  auto shared = std::make_shared<picker_channel_detail::Shared>();
  return {PickerEventSender(shared), PickerEventReceiver(shared)};
}

#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// One value handed from one thread to another, at most once. A value that
// nobody will receive is dropped at once, so whatever it owns (a pipe, a
// reader) is released without waiting for the other side.

namespace one_shot_detail {

template <typename T>
struct Slot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};

}  // namespace one_shot_detail

template <typename T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<one_shot_detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~OneShotSender() { close(); }

  // Hands the value over; false when the receiver is gone, and the value is
  // then dropped here. The sender is spent either way.
  bool send(T value) && {
    auto slot = std::move(slot_);
    if (!slot) return false;
    std::unique_lock lock(slot->mutex);
    slot->sender_gone = true;
    if (slot->receiver_gone) {
      lock.unlock();
      return false;  // value goes out of scope here, outside the lock
    }
    slot->value.emplace(std::move(value));
    slot->changed.notify_all();
    return true;
  }

 private:
  // A sender dropped without sending tells the receiver that nothing will come.
  // The slot is held by a local declared before the lock, so that when this
  // was the last reference the mutex outlives its unlock.
  void close() {
    const auto slot = std::move(slot_);
    if (!slot) return;
    std::lock_guard lock(slot->mutex);
    slot->sender_gone = true;
    slot->changed.notify_all();
  }

  std::shared_ptr<one_shot_detail::Slot<T>> slot_;
};

template <typename T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::Slot<T>> slot) : slot_(std::move(slot)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~OneShotReceiver() { close(); }

  // The value once it has come; nothing when the time-out passes first, when
  // the sender went without sending, or when the value was already taken.
  std::optional<T> receive(std::chrono::steady_clock::duration timeout) {
    if (!slot_) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(slot_->mutex);
    slot_->changed.wait_until(lock, deadline, [&] { return slot_->value.has_value() || slot_->sender_gone; });
    return std::exchange(slot_->value, std::nullopt);
  }

 private:
  void close() {
    if (!slot_) return;
    std::optional<T> unclaimed;
    {
      std::lock_guard lock(slot_->mutex);
      slot_->receiver_gone = true;
      unclaimed = std::exchange(slot_->value, std::nullopt);
    }
    slot_.reset();
  }

  std::shared_ptr<one_shot_detail::Slot<T>> slot_;
};

template <typename T>
struct OneShotChannel {
  OneShotSender<T> sender;
  OneShotReceiver<T> receiver;
};

template <typename T>
OneShotChannel<T> make_one_shot_channel() {
  auto slot = std::make_shared<one_shot_detail::Slot<T>>();
  return {OneShotSender<T>(slot), OneShotReceiver<T>(std::move(slot))};
}

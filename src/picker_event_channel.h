#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

#include "picker_reply.h"

// What a picker's dialog thread tells the request that waits for it, on an
// unbounded one-way channel made for each request.
struct PickerEvent {
  enum class Kind {
    Shown,  // the dialog appeared; only wakes the waiter
    Reply,  // the dialog thread's last word
  };
  Kind kind;
  PickerReply reply;  // Reply only

  static PickerEvent shown() { return {Kind::Shown, {}}; }
  static PickerEvent reply_of(PickerReply reply) { return {Kind::Reply, std::move(reply)}; }
};

enum class PickerReceiveFailure {
  Closed,    // the sending end is gone and nothing is left
  TimedOut,  // nothing came before the deadline
};

namespace picker_channel_detail {
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<PickerEvent> events;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace picker_channel_detail

// The only sending end; dropping it closes the channel.
class PickerEventSender {
 public:
  explicit PickerEventSender(std::shared_ptr<picker_channel_detail::Shared> shared) : shared_(std::move(shared)) {}
  PickerEventSender(PickerEventSender&&) noexcept = default;
  PickerEventSender& operator=(PickerEventSender&&) = delete;
  PickerEventSender(const PickerEventSender&) = delete;
  ~PickerEventSender();

  // False once the receiving end is gone.
  bool send(PickerEvent event);

 private:
  std::shared_ptr<picker_channel_detail::Shared> shared_;
};

class PickerEventReceiver {
 public:
  explicit PickerEventReceiver(std::shared_ptr<picker_channel_detail::Shared> shared) : shared_(std::move(shared)) {}
  PickerEventReceiver(PickerEventReceiver&&) noexcept = default;
  PickerEventReceiver& operator=(PickerEventReceiver&&) = delete;
  PickerEventReceiver(const PickerEventReceiver&) = delete;
  ~PickerEventReceiver();

  // Waits without limit; fails only with Closed.
  std::expected<PickerEvent, PickerReceiveFailure> receive();
  // A deadline already passed still takes an event that is there.
  std::expected<PickerEvent, PickerReceiveFailure> receive_until(std::chrono::steady_clock::time_point deadline);

 private:
  std::shared_ptr<picker_channel_detail::Shared> shared_;
};

struct PickerEventChannel {
  PickerEventSender sender;
  PickerEventReceiver receiver;
};

PickerEventChannel make_picker_event_channel();

#pragma once

#include <glib.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace desktop::gtk {

// The outer loop's exit: the first request marks the exit as begun, keeps its
// code and quits the loop; later requests are dropped (their callers have
// already stored what they must).
class LoopExit {
 public:
  LoopExit();
  LoopExit(const LoopExit&) = delete;
  LoopExit& operator=(const LoopExit&) = delete;
  ~LoopExit();

  // Any thread: the request is queued for the main thread, which drops it
  // when the loop stops first.
  static void post(std::shared_ptr<LoopExit> exit, std::optional<std::int32_t> code);
  // Main thread.
  void request(std::optional<std::int32_t> code);

  // Main thread: runs the loop until an exit request.
  void run();
  // The code of the request that ended the loop; main thread, after run.
  std::optional<std::int32_t> code() const { return code_; }

 private:
  GMainLoop* loop_;
  bool begun_ = false;
  std::optional<std::int32_t> code_;
};

}  // namespace desktop::gtk

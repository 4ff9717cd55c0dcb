#pragma once

#include <optional>

#include "platform/process.h"

// A started child that is killed and reaped on every way out of a test,
// a failed assertion included.
class ScopedChild {
 public:
  explicit ScopedChild(platform::ChildProcess child) : child_(std::move(child)) {}
  ScopedChild(ScopedChild&& other) noexcept : child_(std::move(other.child_)) { other.moved_from_ = true; }
  ~ScopedChild() {
    if (moved_from_) return;
    (void)child_.kill();
    (void)child_.wait();
  }

  platform::ChildProcess* operator->() { return &child_; }
  platform::ChildProcess& operator*() { return child_; }

 private:
  platform::ChildProcess child_;
  bool moved_from_ = false;
};

// Starts command; a failed start is a test failure and gives nullopt.
std::optional<ScopedChild> start_child(const platform::ProcessCommand& command);

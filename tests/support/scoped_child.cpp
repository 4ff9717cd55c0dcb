/*
 * Starts a process and wraps it in its guard, or records a test failure naming the program and
 * error.
 */
#include "support/scoped_child.h"

#include <gtest/gtest.h>

std::optional<ScopedChild> start_child(const platform::ProcessCommand& command) {
  auto child = platform::start_process(command);
  if (!child) {
    ADD_FAILURE() << "start of " << command.program << ": " << child.error().message();
    return std::nullopt;
  }
  return ScopedChild(std::move(*child));
}

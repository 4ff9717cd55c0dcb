#pragma once

#include <signal.h>

#include <gtest/gtest.h>

// As the program's entry does: a write to a pipe or socket whose reader is
// gone fails with EPIPE instead of ending the test run. Including this header
// registers it once for the whole test binary.
class IgnoreSigpipe : public testing::Environment {
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};
[[maybe_unused]] inline testing::Environment* const kIgnoreSigpipe =
    testing::AddGlobalTestEnvironment(new IgnoreSigpipe);

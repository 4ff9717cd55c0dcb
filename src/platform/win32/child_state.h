/*
 * Holds the process handle behind a child's waits and kill.
 */
#pragma once

#include "platform/process.h"
#include "platform/win32/unique_handle.h"

namespace platform {

struct ChildProcess::State {
  win32::UniqueHandle process;
};

}  // namespace platform

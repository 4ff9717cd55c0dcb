/*
 * Returns the Windows identifier of the calling process.
 */
#include "platform/process_id.h"

#include <windows.h>

namespace platform {

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

}  // namespace platform

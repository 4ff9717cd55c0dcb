#pragma once

namespace platform {

// Ends the process at once with code: standard output and error are flushed,
// nothing else runs (no static destructors under still-running threads).
[[noreturn]] void exit_process_now(int code);

}  // namespace platform

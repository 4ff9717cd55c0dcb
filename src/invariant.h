#pragma once

#include <string_view>

// A failed internal invariant ends the whole process at once: one diagnostic
// line on standard error, then abort. Nothing catches it, in any thread.
[[noreturn]] void invariant_failed(std::string_view diagnostic);

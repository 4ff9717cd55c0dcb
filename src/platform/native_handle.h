#pragma once

namespace platform {

// The operating system's handle to an open pipe, file or socket.
#ifdef _WIN32
using NativeHandle = void*;
inline const NativeHandle kInvalidHandle = nullptr;
#else
using NativeHandle = int;
inline constexpr NativeHandle kInvalidHandle = -1;
#endif

}  // namespace platform

#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// UTF-16 as the system gives it, unpaired surrogates included, to WTF-8 and
// back, unit for unit. Bytes that are no WTF-8 at all (never made here)
// become U+FFFD.
std::string narrow(std::wstring_view wide);
std::wstring widen(std::string_view wtf8);

}  // namespace platform::win32

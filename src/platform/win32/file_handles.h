#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>

#include "platform/win32/unique_handle.h"

namespace platform::win32 {

// Sharing read, write and delete, so that an open here never stands in the
// way of anyone else.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a file or a directory (backup semantics) that exists, with the access
// asked and the extra flags; links are followed unless the flags say
// FILE_FLAG_OPEN_REPARSE_POINT. Invalid on failure, with the last error set.
inline UniqueHandle open_existing(const std::filesystem::path& path, DWORD access, DWORD flags = 0) {
  return UniqueHandle(::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

// The attributes of an open file or directory.
inline std::optional<DWORD> attributes_of(const UniqueHandle& handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &information)) return std::nullopt;
  return information.dwFileAttributes;
}

}  // namespace platform::win32

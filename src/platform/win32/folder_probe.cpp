#include "platform/folder_probe.h"

#include "platform/win32/file_attributes.h"
#include "platform/win32/file_handles.h"
#include "platform/win32/last_error.h"

namespace platform {

std::expected<bool, std::error_code> is_link_entry(const std::filesystem::path& path) {
  // The entry itself, not what a reparse point on it leads to.
  const auto attributes = win32::attributes_of(win32::open_existing(path, 0, FILE_FLAG_OPEN_REPARSE_POINT));
  if (!attributes) return std::unexpected(win32::last_error());
  return win32::has_reparse_attribute(*attributes);
}

bool may_list_and_create(const std::filesystem::path& directory) {
  // On a directory these are the rights to list it and to add files and
  // subfolders.
  return win32::open_existing(directory, FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA).valid();
}

}  // namespace platform

/*
 * Answers questions about Windows paths in two ways. Absoluteness, equality, prefix and parent are
 * worked out from the text by the windows_path rules, with the path converted to UTF-16 and back.
 * Existence and canonical form are asked of the file system through an opened handle, so links are
 * followed and the object must exist.
 */
#include "platform/path_forms.h"

#include <windows.h>

#include <string>

#include "platform/win32/file_handles.h"
#include "platform/win32/last_error.h"
#include "windows_path_rules.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// wchar_t is 16 bits wide on Windows, so copying unit by unit loses nothing, not even an unpaired
// surrogate.
std::u16string text_of(const fs::path& path) {
  const std::wstring& wide = path.native();
  return std::u16string(wide.begin(), wide.end());
}

fs::path path_of(std::u16string_view text) { return fs::path(std::wstring(text.begin(), text.end())); }

// The object's attributes, links and junctions followed.
std::optional<DWORD> followed_attributes(const fs::path& path) {
  return win32::attributes_of(win32::open_existing(path, 0));
}

}  // namespace

bool is_absolute_path(const fs::path& path) { return windows_path::is_absolute(text_of(path)); }

bool is_existing_directory(const fs::path& path) {
  const auto attributes = followed_attributes(path);
  // An object that cannot be opened gives false here and in is_existing_file alike, so two false
  // answers do not prove that the name is free.
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_existing_file(const fs::path& path) {
  const auto attributes = followed_attributes(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::expected<fs::path, std::error_code> full_canonical_form(const fs::path& path) {
  const win32::UniqueHandle handle = win32::open_existing(path, 0);
  if (!handle.valid()) return std::unexpected(win32::last_error());
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle.get(), name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return std::unexpected(win32::last_error());
    // On success the length leaves out the terminator and so is below the buffer size. A name of
    // 300 characters first answers 301 for the buffer of 260; the second call, with 301, answers
    // 300 and ends the loop.
    if (length < name.size()) {
      name.resize(length);
      return fs::path(std::move(name));
    }
    name.resize(length);  // the size it needs, its terminator included
  }
}

std::expected<fs::path, std::error_code> simplified_canonical_form(const fs::path& path) {
  const auto full = full_canonical_form(path);
  if (!full) return full;
  // The full form carries the prefix that GetFinalPathNameByHandleW puts before a path; the text
  // rules decide what can be shortened.
  return path_of(windows_path::simplified_canonical_form(text_of(*full)));
}

bool paths_equal(const fs::path& a, const fs::path& b) { return windows_path::paths_equal(text_of(a), text_of(b)); }

bool path_starts_with(const fs::path& path, const fs::path& base) {
  return windows_path::starts_with(text_of(path), text_of(base));
}

std::optional<fs::path> parent_path(const fs::path& path) {
  const std::u16string text = text_of(path);
  const auto parent = windows_path::parent(text);
  if (!parent) return std::nullopt;
  return path_of(*parent);
}

}  // namespace platform

#pragma once

#include <filesystem>

#include "picker_reply.h"

// Whether the entry is a link, or its own attributes cannot be read; the
// entry itself is asked, not what it points to.
bool is_reparse_point(const std::filesystem::path& path);

// Decides whether the host may have the folder that the user chose: no link
// on the way, a canonical form that is a directory, valid UTF-8, and list and
// create access for this process. Selected carries the canonical path; a
// refused folder is Denied, a canonical path that is not UTF-8 is Error.
PickerReply check_picked_path(std::filesystem::path path);

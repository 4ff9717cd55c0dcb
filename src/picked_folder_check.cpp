#include "picked_folder_check.h"

#include <optional>

#include "platform/folder_probe.h"
#include "platform/os_string.h"
#include "platform/path_forms.h"
#include "utf8.h"

namespace {

// The path itself, then each ancestor up to the root, as the dialog wrote
// it. A relative path's walk ends at the empty path, which names nothing, so
// it is refused. Mount points are not links: refusing them would refuse every
// folder on another file system.
bool has_reparse_point_on_the_way(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> entry = path;
  for (; entry; entry = platform::parent_path(*entry)) {
    if (is_reparse_point(*entry)) return true;
  }
  return false;
}

}  // namespace

bool is_reparse_point(const std::filesystem::path& path) {
  const auto link = platform::is_link_entry(path);
  return !link || *link;
}

PickerReply check_picked_path(std::filesystem::path path) {
  if (has_reparse_point_on_the_way(path)) return PickerReply::denied();
  const auto canonical = platform::simplified_canonical_form(path);
  if (!canonical) return PickerReply::denied();
  if (!platform::is_existing_directory(*canonical)) return PickerReply::denied();
  std::string text = platform::os_string_from_path(*canonical);
  if (!is_valid_utf8(text)) return PickerReply::error();
  if (!platform::may_list_and_create(*canonical)) return PickerReply::denied();
  return PickerReply::selected(std::move(text));
}

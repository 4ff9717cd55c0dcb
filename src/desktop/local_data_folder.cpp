/*
 * Picks the per-application data folder from the two environment values passed in, preferring
 * xdg_data_home over home, without touching the disk.
 */
#include "desktop/local_data_folder.h"

namespace desktop {
namespace {

// Unset, empty and relative values all fail here, so "data" falls through to the next choice.
bool is_absolute(std::optional<std::string_view> value) { return value && value->starts_with('/'); }

}  // namespace

std::expected<std::filesystem::path, std::string> local_data_folder(std::optional<std::string_view> xdg_data_home,
                                                                    std::optional<std::string_view> home,
                                                                    std::string_view identifier) {
  if (is_absolute(xdg_data_home)) return std::filesystem::path(*xdg_data_home) / identifier;
  // For example, home "/home/u" and identifier "app" give "/home/u/.local/share/app".
  if (is_absolute(home)) return std::filesystem::path(*home) / ".local" / "share" / identifier;
  return std::unexpected("Cannot open dedicated synthetic state");
}

}  // namespace desktop

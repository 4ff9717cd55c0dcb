#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The application's local data folder: the identifier below $XDG_DATA_HOME
// when that is non-empty and absolute, else below $HOME/.local/share when HOME
// is absolute; otherwise "Cannot open dedicated synthetic state".
std::expected<std::filesystem::path, std::string> local_data_folder(std::optional<std::string_view> xdg_data_home,
                                                                    std::optional<std::string_view> home,
                                                                    std::string_view identifier);

}  // namespace desktop

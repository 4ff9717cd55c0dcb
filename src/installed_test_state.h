#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// Whether this run is an installed test, and if so its validated layout: a
// root whose "app" holds the running executable and whose "dados" holds the
// state directory, every folder written exactly in its canonical form.

inline constexpr std::string_view kInstalledTestStateError = "Cannot open dedicated installed test state";

// What the check reads from its process.
struct InstalledTestReads {
  std::function<std::optional<std::string>(const std::string& name)> environment_variable;
  std::function<std::expected<std::filesystem::path, std::error_code>()> executable_path;
};

// Nothing: not an installed test. A path: the test's state directory, in its
// simplified canonical form. An error: the layout is not usable.
using InstalledTestState = std::expected<std::optional<std::filesystem::path>, std::string>;

// Reads this process's environment and executable path.
InstalledTestState load_installed_test_state();
InstalledTestState load_installed_test_state(const InstalledTestReads& reads);

// The path when it is already written exactly as its own simplified canonical
// form and names an existing directory.
std::expected<std::filesystem::path, std::string> dedicated_dir(const std::filesystem::path& path);

// "http://127.0.0.1:" and an allowed port in decimal, nothing after it.
bool is_loopback_http_url(std::string_view text);
bool is_port_digit(char byte);
bool is_allowed_port(std::uint16_t port);

/*
 * Decides from the environment and the executable's location whether the process runs as an
 * installed test, and yields the state directory to use. An absent root variable ends the check
 * with an empty success; once it is set, each later miss gives the same error text. Text checks
 * come first, then each folder goes through dedicated_dir, and the closing comparisons between
 * folders rely on the canonical forms that it returned.
 */
#include "installed_test_state.h"

#include <algorithm>

#include "host_origin.h"
#include "platform/environment.h"
#include "platform/os_string.h"
#include "platform/path_forms.h"
#include "state_root.h"
#include "utf8.h"

namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> failure() { return std::unexpected(std::string(kInstalledTestStateError)); }

// A variable that must be set and hold valid Unicode.
std::optional<std::string> read_text(const InstalledTestReads& reads, const std::string& name) {
  auto value = reads.environment_variable(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Leading zeros are accepted; an empty number or one above 65535 is not.
std::optional<std::uint16_t> parse_port(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char digit : digits) {
    // Expects digits only, as its caller has checked. The range test in each round keeps value at
    // 65535 or less before the next multiplication, so a long text cannot overflow it: "70000"
    // grows to 7000, then to 70000, and is refused.
    value = value * 10 + static_cast<std::uint32_t>(digit - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

bool is_port_digit(char byte) { return byte >= '0' && byte <= '9'; }

bool is_allowed_port(std::uint16_t port) { return port != 0 && port != 8787 && port != 8790; }

bool is_loopback_http_url(std::string_view text) {
  // The same loopback form as the host's origin, with its own port rule.
  if (!text.starts_with(kHostOriginPrefix)) return false;
  const std::string_view rest = text.substr(kHostOriginPrefix.size());
  // all_of also holds for an empty rest; it is parse_port that refuses a URL without a port.
  if (!std::all_of(rest.begin(), rest.end(), is_port_digit)) return false;
  const auto port = parse_port(rest);
  return port && is_allowed_port(*port);
}

std::expected<fs::path, std::string> dedicated_dir(const fs::path& path) {
  auto canonical = platform::simplified_canonical_form(path);
  if (!canonical) return failure();
  if (!platform::is_absolute_path(path)) return failure();
  // A path whose canonical form is spelled differently is refused, not silently replaced by that
  // form.
  if (!platform::paths_equal(*canonical, path)) return failure();
  if (!platform::is_existing_directory(*canonical)) return failure();
  return std::move(*canonical);
}

InstalledTestState load_installed_test_state(const InstalledTestReads& reads) {
  // Read without read_text: a root that is set but not valid Unicode must lead to an error, not
  // pass for an ordinary run.
  const auto root_value = reads.environment_variable("QUENVAR_PILOT_INSTALLED_TEST_ROOT");
  if (!root_value) return std::nullopt;
  const auto accounts_url = read_text(reads, "QUENVAR_PILOT_ACCOUNTS_URL");
  if (!accounts_url) return failure();
  const auto content_url = read_text(reads, "QUENVAR_PILOT_CONTENT_URL");
  if (!content_url) return failure();
  const auto edition = read_text(reads, "QUENVAR_PILOT_EDITION");
  if (!edition || *edition != "test") return failure();
  if (!is_loopback_http_url(*accounts_url)) return failure();
  // Compared as text, so the second URL needs no check of its own; ports written 9000 and 09000
  // would differ here.
  if (*content_url != *accounts_url) return failure();

  const auto root = dedicated_dir(platform::path_from_os_string(*root_value));
  if (!root) return failure();
  const auto app = dedicated_dir(*root / "app");
  if (!app) return failure();
  const auto data = dedicated_dir(*root / "dados");
  if (!data) return failure();
  const auto state_value = reads.environment_variable(std::string(kStateRootOverrideVariable));
  if (!state_value) return failure();
  auto state = dedicated_dir(platform::path_from_os_string(*state_value));
  if (!state) return failure();

  const auto executable = reads.executable_path();
  if (!executable) return failure();
  // Only the canonical form counts here, and the executable must lie directly in the app folder,
  // not deeper.
  const auto canonical_executable = platform::simplified_canonical_form(*executable);
  if (!canonical_executable) return failure();
  const auto executable_folder = platform::parent_path(*canonical_executable);
  if (!executable_folder || !platform::paths_equal(*executable_folder, *app)) return failure();
  // With the next check, this demands a state directory below the data folder, never that folder
  // itself.
  if (platform::paths_equal(*state, *data)) return failure();
  if (!platform::path_starts_with(*state, *data)) return failure();
  return std::move(*state);
}

InstalledTestState load_installed_test_state() {
  return load_installed_test_state({platform::environment_variable, platform::current_executable_path});
}

/*
 * Picks the state directory from one of three sources, tried in a fixed order. The first that
 * applies decides alone: when it fails, the next is not tried. Each failure made here carries the
 * same text, so the caller cannot tell which check refused.
 */
#include "state_root.h"

#include <algorithm>
#include <array>

#include "platform/path_forms.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 6> kPilotAndTestIdentifiers = {
    "local.tavesk.quenvar2.pilotm1s2", "local.tavesk.quenvar2.pilotm1s2b", "local.tavesk.quenvar2.testm1s3",
    "local.tavesk.quenvar2.testm1s6",  "local.tavesk.quenvar2.testm1s7",   "local.tavesk.quenvar2.testm1s11",
};

std::unexpected<std::string> failure() { return std::unexpected(std::string(kStateRootError)); }

std::expected<StateRoot, std::string> explicit_state_root(const std::optional<fs::path>& override_dir) {
  if (!override_dir || !platform::is_absolute_path(*override_dir)) return failure();
  auto canonical = platform::full_canonical_form(*override_dir);
  if (!canonical) return failure();
  if (!platform::is_existing_directory(*canonical)) return failure();
  // An override whose spelling the canonical form changes is refused rather than corrected, so the
  // path returned is equal to the one that was asked for.
  if (!platform::paths_equal(*canonical, *override_dir)) return failure();
  return StateRoot{std::move(*canonical), true};
}

}  // namespace

std::expected<StateRoot, std::string> resolve_state_root(std::string_view identifier,
                                                         std::optional<fs::path> installed_test_dir,
                                                         const std::optional<fs::path>& override_dir,
                                                         const LocalDataDirLookup& local_data_dir) {
  if (installed_test_dir) return StateRoot{std::move(*installed_test_dir), true};
  const bool pilot_or_test = std::find(kPilotAndTestIdentifiers.begin(), kPilotAndTestIdentifiers.end(),
                                       identifier) != kPilotAndTestIdentifiers.end();
  if (pilot_or_test) return explicit_state_root(override_dir);
  // The lookup runs only on this branch, so a test run does not depend on the local data folder.
  // An override given for such an identifier is ignored.
  const auto folder = local_data_dir();
  if (!folder) return failure();
  return StateRoot{*folder / "synthetic-state", false};
}

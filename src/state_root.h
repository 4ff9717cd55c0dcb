#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "failure_texts.h"

// The run's state directory and whether the run is a test run.

// Names the state directory of an installed test or of a pilot or test build.
inline constexpr std::string_view kStateRootOverrideVariable = "QUENVAR_PILOT_STATE_ROOT";

struct StateRoot {
  std::filesystem::path path;
  bool is_test = false;
};

// The desktop framework's local data folder, named after the identifier.
using LocalDataDirLookup = std::function<std::expected<std::filesystem::path, std::string>()>;

// An installed-test directory is taken as it is. Otherwise a pilot or test
// identifier needs an override written exactly as its directory's full
// canonical form, and any other identifier gets "synthetic-state" in the local
// data folder (neither created nor checked).
std::expected<StateRoot, std::string> resolve_state_root(std::string_view identifier,
                                                         std::optional<std::filesystem::path> installed_test_dir,
                                                         const std::optional<std::filesystem::path>& override_dir,
                                                         const LocalDataDirLookup& local_data_dir);

/*
 * Checks which state directory resolve_state_root picks and when it refuses. A given
 * installed-test directory comes first, the pilot and test identifiers then need an explicit
 * directory, and other identifiers get a folder below the local data folder. That folder comes
 * from a callable, which lets the tests supply a fixed path, an error, or a lookup that fails the
 * test when it is called.
 */
#include "state_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kThisBuild = "local.tavesk.quenvar2.testm1s11";

class StateRootTree : public testing::Test {
 protected:
  // The file and the link exist on disk but must still be refused as state directories; "local" is
  // deliberately not created.
  void SetUp() override {
    fs::create_directory(dir_ / "state");
    std::ofstream(dir_ / "file") << "x";
    fs::create_directory_symlink(dir_ / "state", dir_ / "statelink");
  }

  // The framework's folder for the identifier, below a local data folder
  // that does not exist.
  LocalDataDirLookup local_data_for(std::string_view identifier) const {
    // The path is built now and held by value, so the lookup does not depend on the identifier's
    // characters staying alive.
    return [folder = dir_ / "local" / identifier] { return std::expected<fs::path, std::string>(folder); };
  }

  // Passes no installed-test directory, leaving the choice to the identifier and the override.
  std::expected<StateRoot, std::string> resolve(std::string_view identifier, std::optional<fs::path> override_dir) {
    return resolve_state_root(identifier, std::nullopt, override_dir, local_data_for(identifier));
  }

  TempDir dir_;
};

const LocalDataDirLookup kLookupNeverCalled = []() -> std::expected<fs::path, std::string> {
  // ADD_FAILURE records the failure without returning, so it also works in a function with a
  // result, where a fatal assertion would not compile.
  ADD_FAILURE() << "the local data folder was looked up";
  return std::unexpected("unexpected lookup");
};

TEST_F(StateRootTree, InstalledTestDirectoryIsTakenAsItIs) {
  // The path has a missing folder, a ".." and a trailing slash, so checking or normalising it
  // would change the result.
  const fs::path installed = dir_.path().native() + "/not/../canonical/";
  for (const std::string_view identifier : {kThisBuild, std::string_view("some.other.app")}) {
    for (const auto& override_dir : {std::optional<fs::path>(), std::optional<fs::path>("relative")}) {
      const auto root = resolve_state_root(identifier, installed, override_dir, kLookupNeverCalled);
      ASSERT_TRUE(root.has_value()) << identifier;
      // Compares the text, because path equality works by elements and would treat "a//b" and
      // "a/b" as equal.
      EXPECT_EQ(root->path.native(), installed.native());
      EXPECT_TRUE(root->is_test);
    }
  }
}

TEST_F(StateRootTree, ExplicitRoadNeedsTheCanonicalDirectory) {
  const std::string base = dir_.path().native();
  // The second value is the expected path, or nothing for a refusal. Extra slashes are cleaned up,
  // as "//state" becomes "/state", while a "." element, a link, different case or a relative path
  // is refused.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {base + "/state", base + "/state"},
      {base + "/state/", base + "/state"},
      {base + "//state", base + "/state"},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"state", std::nullopt},
      {base + "/./state", std::nullopt},
      {base + "/statelink", std::nullopt},
      {base + "/State", std::nullopt},
      {base + "/file", std::nullopt},
      {base + "/missing", std::nullopt},
  };
  for (const auto& [override_text, expected] : cases) {
    // Empty text becomes an empty path, not an absent one, so the two rows test different inputs.
    const std::optional<fs::path> override_dir = override_text ? std::optional<fs::path>(*override_text) : std::nullopt;
    const auto root = resolve_state_root(kThisBuild, std::nullopt, override_dir, kLookupNeverCalled);
    const std::string shown = override_text.value_or("(unset)");
    if (!expected) {
      EXPECT_EQ(root, std::unexpected(std::string(kStateRootError))) << shown;
      continue;
    }
    ASSERT_TRUE(root.has_value()) << shown;
    EXPECT_EQ(root->path.native(), *expected) << shown;
    EXPECT_TRUE(root->is_test) << shown;
  }
}

TEST_F(StateRootTree, EveryPilotAndTestIdentifierTakesTheExplicitRoad) {
  for (const std::string_view identifier :
       {"local.tavesk.quenvar2.pilotm1s2", "local.tavesk.quenvar2.pilotm1s2b", "local.tavesk.quenvar2.testm1s3",
        "local.tavesk.quenvar2.testm1s6", "local.tavesk.quenvar2.testm1s7", "local.tavesk.quenvar2.testm1s11"}) {
    const auto root = resolve(identifier, dir_ / "state");
    ASSERT_TRUE(root.has_value()) << identifier;
    EXPECT_EQ(root->path, dir_ / "state") << identifier;
    EXPECT_TRUE(root->is_test) << identifier;
    // Without the override there is no fallback, although the lookup passed here would supply a
    // folder.
    EXPECT_EQ(resolve(identifier, std::nullopt), std::unexpected(std::string(kStateRootError))) << identifier;
  }
}

TEST_F(StateRootTree, NearIdentifiersTakeTheDefaultRoad) {
  // The near misses differ by upper case, a trailing space, or one character too few or too many,
  // so the match must be exact and over the whole identifier.
  for (const std::string_view identifier :
       {"local.tavesk.quenvar2.TESTM1S11", "Local.tavesk.quenvar2.pilotm1s2", "local.tavesk.quenvar2.testm1s11 ",
        "local.tavesk.quenvar2.testm1s1", "local.tavesk.quenvar2.pilotm1s2bb", "some.other.app"}) {
    const auto root = resolve(identifier, dir_ / "state");
    ASSERT_TRUE(root.has_value()) << identifier;
    // The override names an existing directory and is still ignored.
    EXPECT_EQ(root->path, dir_ / "local" / identifier / "synthetic-state") << identifier;
    EXPECT_FALSE(root->is_test) << identifier;
  }
  // Resolving only names the folder and must not create it.
  EXPECT_FALSE(fs::exists(dir_ / "local"));
}

TEST(StateRoot, FailedLocalDataLookupGivesTheText) {
  const LocalDataDirLookup failing = [] {
    return std::expected<fs::path, std::string>(std::unexpect, "Local data folder unavailable");
  };
  // The caller gets kStateRootError, not the lookup's own text.
  EXPECT_EQ(resolve_state_root("some.other.app", std::nullopt, std::nullopt, failing),
            std::unexpected(std::string(kStateRootError)));
}

}  // namespace

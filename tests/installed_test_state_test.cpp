/*
 * Checks how an installed-test setup is recognised from environment variables and the path of the
 * running executable, and which state directory comes out of it. URL and directory rules are
 * tested directly first, then the whole load through a table of cases. The fixture builds a
 * temporary directory tree before each test, and "@" in the tables is replaced by its path only
 * when a case runs. Each load case edits a good environment, passes it in through lookup callbacks
 * and compares the outcome as text. The last test starts a probe program inside the same tree, so
 * there the environment and executable path come from a real process.
 */
#include "installed_test_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/running_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Applies to each start of the probe separately, so the runs do not share one budget.
constexpr std::chrono::seconds kRunLimit{30};

TEST(InstalledTestState, LoopbackUrl) {
  const std::pair<std::string, bool> cases[] = {
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:1", true},
      {"http://127.0.0.1:65535", true},
      {"http://127.0.0.1:0008080", true},
      {"http://127.0.0.1:000000000000000000001", true},
      {"http://127.0.0.1:0", false},
      {"http://127.0.0.1:000", false},
      {"http://127.0.0.1:8787", false},
      {"http://127.0.0.1:8790", false},
      {"http://127.0.0.1:65536", false},
      {"http://127.0.0.1:99999999999999999999", false},
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:8080/", false},
      {"http://127.0.0.1:+8080", false},
      {"http://127.0.0.1: 8080", false},
      {"http://127.0.0.1:8080 ", false},
      {"http://localhost:8080", false},
      {"HTTP://127.0.0.1:8080", false},
      {"http://[::1]:8080", false},
      {"https://127.0.0.1:8080", false},
      {"127.0.0.1:8080", false},
      {"", false},
  };
  for (const auto& [url, loopback] : cases) EXPECT_EQ(is_loopback_http_url(url), loopback) << url;
}

// A real installed-test layout: the good one below "root", and beside it the
// ways a layout goes wrong.
class LayoutTree : public testing::Test {
 protected:
  // "upper_app" and "upper_dados" each have one folder stored with a capital letter and the other
  // spelled correctly, so a refusal there can be put down to that one name.
  void SetUp() override {
    for (const char* dir : {"root/app/sub", "root/dados/state/deeper", "root/dadosX/state", "outside",
                            "upper_app/App", "upper_app/dados/state", "upper_dados/app", "upper_dados/Dados/state"}) {
      fs::create_directories(dir_ / dir);
    }
    // The directories must exist by now, because ofstream does not create parents.
    // "root/dados/file" is there to be a path in the right place that is not a directory.
    for (const char* file : {"root/app/quenvar", "root/app/sub/quenvar", "root/dados/file", "outside/quenvar"}) {
      std::ofstream(dir_ / file) << "x";
    }
    // Each link looks right by its own location and is wrong only once resolved or compared with
    // its resolved form: "statelink" sits inside the data folder, and "root/app/link" sits
    // directly in "app" but leads to "outside".
    fs::create_directory_symlink(dir_ / "root", dir_ / "rootlink");
    fs::create_directory_symlink(dir_ / "root/dados/state", dir_ / "root/dados/statelink");
    fs::create_symlink(dir_ / "outside/quenvar", dir_ / "root/app/link");
  }

  // "@" stands for the temporary tree.
  std::string at(std::string text) const {
    // Only the first "@" is replaced, and text without one comes back unchanged, so URLs, "test"
    // and empty strings can go through here as well. With the tree at /tmp/t, "@/root" becomes
    // "/tmp/t/root".
    if (const auto mark = text.find('@'); mark != std::string::npos) text.replace(mark, 1, dir_.path().native());
    return text;
  }

  TempDir dir_;
};

// Trailing separators are the one deviation accepted, and they are dropped from the result.
// "@/root/app/.." and "@/rootlink" both lead to the good root and are still refused, because their
// text differs from the canonical path.
TEST_F(LayoutTree, DedicatedDirNeedsItsOwnCanonicalForm) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"@/root", "@/root"},
      {"@/root//", "@/root"},
      {"@/rootlink", std::nullopt},
      {"@/Root", std::nullopt},
      {"@/root/app/..", std::nullopt},
      {"@/root/dados/file", std::nullopt},
      {"@/missing", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [given, expected] : cases) {
    const auto dir = dedicated_dir(at(given));
    if (expected) {
      // Path comparison goes element by element, and a trailing separator adds an empty last
      // element, so a result that kept the slashes of "@/root//" would fail here.
      EXPECT_EQ(dir, fs::path(at(*expected))) << given;
    } else {
      EXPECT_EQ(dir, std::unexpected(std::string(kInstalledTestStateError))) << given;
    }
  }
}

// The order matters: the load test casts these values to an index into its array of expected
// texts, so a new or moved value needs the same change there.
enum class Outcome { NotInstalledTest, Error, State };

// Changes to a good installed-test environment: a short variable name (the
// part after "QUENVAR_PILOT_"; "INSTALLED_TEST_ROOT" is "ROOT") and its value,
// or nothing to unset it.
using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct LoadCase {
  const char* name;
  Changes changes;
  Outcome outcome;
  std::string state = "";  // the state directory returned, for Outcome::State
  // Cases are filled in by position, so one that sets this must give a state first; error cases
  // pass "" for it, which is not compared.
  std::string executable = "@/root/app/quenvar";
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// Returned by value, so each case edits its own copy. The "@" marks are still in place here and
// are expanded in load().
std::map<std::string, std::string> good_environment() {
  return {{"ROOT", "@/root"},
          {"ACCOUNTS_URL", "http://127.0.0.1:8080"},
          {"CONTENT_URL", "http://127.0.0.1:8080"},
          {"EDITION", "test"},
          {"STATE_ROOT", "@/root/dados/state"}};
}

// The whole name is compared, so "STATE_ROOT" is not caught by the "ROOT" exception and becomes
// "QUENVAR_PILOT_STATE_ROOT".
std::string full_name(const std::string& short_name) {
  return short_name == "ROOT" ? "QUENVAR_PILOT_INSTALLED_TEST_ROOT" : "QUENVAR_PILOT_" + short_name;
}

class LoadTest : public LayoutTree, public testing::WithParamInterface<LoadCase> {
 protected:
  InstalledTestState load() const {
    std::map<std::string, std::string> variables;
    auto environment = good_environment();
    for (const auto& [name, value] : GetParam().changes) {
      // Unset and empty are different inputs: without "ROOT" the result is "not installed test",
      // while an empty "ROOT" is an error. Erasing the entry makes the lookup return nullopt,
      // whereas "" is stored as a value.
      if (value) {
        environment[name] = *value;
      } else {
        environment.erase(name);
      }
    }
    for (const auto& [name, value] : environment) variables[full_name(name)] = at(value);
    const fs::path executable = at(GetParam().executable);
    // Both callbacks capture copies, so they do not depend on the locals of this function.
    return load_installed_test_state(
        {[variables](const std::string& name) -> std::optional<std::string> {
           const auto it = variables.find(name);
           return it == variables.end() ? std::nullopt : std::optional(it->second);
         },
         [executable]() -> std::expected<fs::path, std::error_code> { return executable; }});
  }
};

// Two layers are unpacked: the outer one holds an error or a result, and the inner one is empty
// when this is no installed test. The native path text is used so that a leftover trailing
// separator would show in the comparison.
std::string describe(const InstalledTestState& outcome) {
  if (!outcome) return "error:" + outcome.error();
  return *outcome ? "state:" + (*outcome)->native() : "not-installed-test";
}

TEST_P(LoadTest, Outcome) {
  const std::string expected[] = {"not-installed-test", "error:" + std::string(kInstalledTestStateError),
                                  "state:" + at(GetParam().state)};
  EXPECT_EQ(describe(load()), expected[static_cast<int>(GetParam().outcome)]);
}

const auto kUnset = std::nullopt;

// The "refused_port" and "localhost" cases change both URLs alike, so the refusal cannot come from
// the two differing. "root_unset_rest_malformed" shows that a missing root decides the outcome
// before any other value counts. "dadosX" begins with the same letters as "dados", so a plain
// text-prefix check would wrongly accept it. The "upper" cases move root, state and executable
// together, leaving the folder's capital letter as the only fault. Case names become test names,
// so they must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTest,
    testing::Values(
        LoadCase{"good_layout", {}, Outcome::State, "@/root/dados/state"},
        LoadCase{"root_unset", {{"ROOT", kUnset}}, Outcome::NotInstalledTest},
        LoadCase{"root_unset_rest_malformed",
                 {{"ROOT", kUnset}, {"ACCOUNTS_URL", "x"}, {"CONTENT_URL", kUnset}, {"EDITION", "\xFF"}},
                 Outcome::NotInstalledTest, "", "@/outside/quenvar"},
        LoadCase{"root_empty", {{"ROOT", ""}}, Outcome::Error},
        LoadCase{"accounts_unset", {{"ACCOUNTS_URL", kUnset}}, Outcome::Error},
        LoadCase{"content_unset", {{"CONTENT_URL", kUnset}}, Outcome::Error},
        LoadCase{"edition_unset", {{"EDITION", kUnset}}, Outcome::Error},
        LoadCase{"urls_not_unicode",
                 {{"ACCOUNTS_URL", "http://127.0.0.1:8080\xFF"}, {"CONTENT_URL", "http://127.0.0.1:8080\xFF"}},
                 Outcome::Error},
        LoadCase{"refused_port", {{"ACCOUNTS_URL", "http://127.0.0.1:8787"}, {"CONTENT_URL", "http://127.0.0.1:8787"}},
                 Outcome::Error},
        LoadCase{"localhost", {{"ACCOUNTS_URL", "http://localhost:8080"}, {"CONTENT_URL", "http://localhost:8080"}},
                 Outcome::Error},
        LoadCase{"leading_zeros",
                 {{"ACCOUNTS_URL", "http://127.0.0.1:08080"}, {"CONTENT_URL", "http://127.0.0.1:08080"}},
                 Outcome::State, "@/root/dados/state"},
        LoadCase{"content_other_case", {{"CONTENT_URL", "HTTP://127.0.0.1:8080"}}, Outcome::Error},
        LoadCase{"content_trailing_slash", {{"CONTENT_URL", "http://127.0.0.1:8080/"}}, Outcome::Error},
        LoadCase{"edition_other_case", {{"EDITION", "Test"}}, Outcome::Error},
        LoadCase{"edition_spaces", {{"EDITION", " test "}}, Outcome::Error},
        LoadCase{"root_trailing_separator", {{"ROOT", "@/root/"}}, Outcome::State, "@/root/dados/state"},
        LoadCase{"root_through_link", {{"ROOT", "@/rootlink"}, {"STATE_ROOT", "@/rootlink/dados/state"}},
                 Outcome::Error},
        LoadCase{"root_other_case", {{"ROOT", "@/Root"}}, Outcome::Error},
        LoadCase{"root_not_canonical", {{"ROOT", "@/root/app/.."}}, Outcome::Error},
        LoadCase{"app_stored_as_App", {{"ROOT", "@/upper_app"}, {"STATE_ROOT", "@/upper_app/dados/state"}},
                 Outcome::Error, "", "@/upper_app/App/quenvar"},
        LoadCase{"dados_stored_as_Dados", {{"ROOT", "@/upper_dados"}, {"STATE_ROOT", "@/upper_dados/Dados/state"}},
                 Outcome::Error, "", "@/upper_dados/app/quenvar"},
        LoadCase{"state_unset", {{"STATE_ROOT", kUnset}}, Outcome::Error},
        LoadCase{"state_trailing_separator", {{"STATE_ROOT", "@/root/dados/state/"}}, Outcome::State,
                 "@/root/dados/state"},
        LoadCase{"state_two_levels_down", {{"STATE_ROOT", "@/root/dados/state/deeper"}}, Outcome::State,
                 "@/root/dados/state/deeper"},
        LoadCase{"state_is_data_folder", {{"STATE_ROOT", "@/root/dados"}}, Outcome::Error},
        LoadCase{"state_is_data_folder_with_separator", {{"STATE_ROOT", "@/root/dados/"}}, Outcome::Error},
        LoadCase{"state_in_sibling_of_data_folder", {{"STATE_ROOT", "@/root/dadosX/state"}}, Outcome::Error},
        LoadCase{"state_outside", {{"STATE_ROOT", "@/outside"}}, Outcome::Error},
        LoadCase{"state_through_link", {{"STATE_ROOT", "@/root/dados/statelink"}}, Outcome::Error},
        LoadCase{"state_is_file", {{"STATE_ROOT", "@/root/dados/file"}}, Outcome::Error},
        LoadCase{"state_missing", {{"STATE_ROOT", "@/root/dados/missing"}}, Outcome::Error},
        LoadCase{"executable_in_subfolder", {}, Outcome::Error, "", "@/root/app/sub/quenvar"},
        LoadCase{"executable_outside", {}, Outcome::Error, "", "@/outside/quenvar"},
        LoadCase{"executable_link_to_outside", {}, Outcome::Error, "", "@/root/app/link"},
        LoadCase{"executable_missing", {}, Outcome::Error, "", "@/root/app/gone"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LayoutTree, ExecutablePathThatCannotBeReadIsAnError) {
  // Full names are needed because this lookup bypasses full_name(). All values are good, which
  // leaves the executable lookup as the only cause of the error. at() throws for a name not
  // listed, so a load that asked for another variable would fail the test.
  const std::map<std::string, std::string> variables = {
      {"QUENVAR_PILOT_INSTALLED_TEST_ROOT", at("@/root")},
      {"QUENVAR_PILOT_ACCOUNTS_URL", "http://127.0.0.1:8080"},
      {"QUENVAR_PILOT_CONTENT_URL", "http://127.0.0.1:8080"},
      {"QUENVAR_PILOT_EDITION", "test"},
      {"QUENVAR_PILOT_STATE_ROOT", at("@/root/dados/state")}};
  const InstalledTestState outcome = load_installed_test_state(
      {[&](const std::string& name) { return std::optional(variables.at(name)); },
       []() -> std::expected<fs::path, std::error_code> {
         return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
       }});
  // The system's own error code does not show through; the fixed message is expected, as for the
  // other failures.
  EXPECT_EQ(describe(outcome), "error:" + std::string(kInstalledTestStateError));
}

// The real process: a copy of the probe, started from a real layout, reads
// its own environment and executable path.
TEST_F(LayoutTree, RealExecutableMustLieDirectlyInApp) {
  const fs::path probe = fs::path(TEST_HELPERS_DIR) / "installed_test_probe";
  fs::copy_file(probe, dir_ / "root/app/probe");
  fs::copy_file(probe, dir_ / "root/app/sub/probe");
  fs::copy_file(probe, dir_ / "outside/probe");
  // Started through a name directly in "app", but the program itself lies in "outside", so it must
  // be refused.
  fs::create_symlink(dir_ / "outside/probe", dir_ / "root/app/probe-link");
  // The state root is given with a trailing slash and expected back without one. 65535 is the
  // highest port accepted.
  const std::vector<std::string> environment = {
      "QUENVAR_PILOT_INSTALLED_TEST_ROOT=" + at("@/root"), "QUENVAR_PILOT_ACCOUNTS_URL=http://127.0.0.1:65535",
      "QUENVAR_PILOT_CONTENT_URL=http://127.0.0.1:65535", "QUENVAR_PILOT_EDITION=test",
      "QUENVAR_PILOT_STATE_ROOT=" + at("@/root/dados/state/")};
  const std::string refused = "error:" + std::string(kInstalledTestStateError) + "\n";
  const std::pair<std::string, std::string> cases[] = {
      {"@/root/app/probe", "state:" + at("@/root/dados/state") + "\n"},
      {"@/root/app/sub/probe", refused},
      {"@/outside/probe", refused},
      {"@/root/app/probe-link", refused},
  };
  for (const auto& [started, expected] : cases) {
    const auto run = run_program({.argv = {at(started)}, .environment = environment}, kRunLimit);
    // The probe exits with zero even when it reports a refusal, so another code means the run
    // itself went wrong; its output is then added to the message.
    ASSERT_EQ(run.exit_code, 0) << started << ": " << run.out << run.err;
    EXPECT_EQ(run.out, expected) << started;
  }
  // Only the state root is passed here: without the root variable it must not turn the run into an
  // installed test, even from the correct location.
  const auto plain = run_program({.argv = {(dir_ / "root/app/probe").native()},
                                  .environment = std::vector<std::string>{"QUENVAR_PILOT_STATE_ROOT=" +
                                                                          at("@/root/dados/state")}},
                                 kRunLimit);
  ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  EXPECT_EQ(plain.out, "not-installed-test\n");
}

}  // namespace

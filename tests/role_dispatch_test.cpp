/*
 * Runs the built program with different arguments and tells from its exit code, output and marker
 * files which role it took. An exact switch as the first argument selects supervisor or worker;
 * anything close to one must lead to the shell, which ends with 1 here. A role with bad arguments
 * must end with 120 and print nothing. The last tests let the supervisor run probe_child, whose
 * hex report is compared with the arguments and environment passed in.
 */
#include "role_dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "claude_supervisor.h"
#include "support/child_output.h"
#include "support/hex.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The lines "<label> HEX" that probe_child prints for one label.
std::vector<std::string> probe_values(const std::string& output, std::string_view label) {
  std::vector<std::string> values;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Indexing at label.size() is valid even when the line is just the label, as a std::string
    // reads as NUL there. With the label "arg", "arg 6162" gives "6162" and "arg " gives an empty
    // value, so empty arguments are kept.
    if (line.starts_with(label) && line[label.size()] == ' ') values.push_back(line.substr(label.size() + 1));
  }
  return values;
}

// A marker directory that already holds "stop": a role that ran at all would
// write "done" (supervisor) or end with 130 (worker).
class DispatchFixture : public testing::Test {
 protected:
  DispatchFixture() {
    fs::create_directory(markers_);
    // The unnamed stream creates an empty file and closes it at once; the name alone is the
    // marker.
    std::ofstream(markers_ / kStopMarker);
  }

  // No display: the shell cannot build its window and ends with 1.
  ProgramResult run(std::vector<std::string> arguments) const {
    // The list passed below is the child's whole environment, so a display variable of the machine
    // running the tests does not get through.
    std::vector<std::string> argv{QUENVAR_EXE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(
        {.argv = argv,
         .environment = std::vector<std::string>{"HOME=" + temp_.path().string(), "PATH=/usr/bin:/bin",
                                                 std::string(kWorkerVariable) + "=" + markers_.string()}},
        30s);
  }

  // Shows only a supervisor that ran, as the worker does not write this marker. A worker would
  // show in the exit code, so the tests check both.
  bool role_ran() const { return fs::exists(markers_ / kDoneMarker); }

  TempDir temp_;
  // Built from temp_, so it has to be declared after it.
  fs::path markers_ = temp_ / "markers";
  std::string target_ = helper("probe_child");
};

// --- What selects a role ----------------------------------------------------

struct NotASwitchCase {
  const char* name;
  std::vector<std::string> leading;  // in place of the switch
};

void PrintTo(const NotASwitchCase& leading, std::ostream* out) { *out << leading.name; }

class NotASwitch : public DispatchFixture, public testing::WithParamInterface<NotASwitchCase> {};

TEST_P(NotASwitch, RunsTheShell) {
  std::vector<std::string> arguments = GetParam().leading;
  // The directory and target are valid, so a role chosen by mistake would have all it needs and
  // would not end with 120. An exit code of 1 therefore means the shell.
  arguments.insert(arguments.end(), {markers_.string(), target_});
  const ProgramResult result = run(arguments);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_FALSE(role_ran());
}

// The match is on the exact bytes and on the first position only: case, blanks, a value, a missing
// version or a stray byte all rule a switch out.
INSTANTIATE_TEST_SUITE_P(Cases, NotASwitch,
                         testing::Values(NotASwitchCase{"UpperCase", {"--QUENVAR-CLAUDE-SUPERVISOR-V1"}},
                                         NotASwitchCase{"OneCapital", {"--quenvar-claude-Worker-v1"}},
                                         NotASwitchCase{"TrailingBlank", {"--quenvar-claude-supervisor-v1 "}},
                                         NotASwitchCase{"LeadingBlank", {" --quenvar-claude-worker-v1"}},
                                         NotASwitchCase{"WithValue", {"--quenvar-claude-supervisor-v1=1"}},
                                         NotASwitchCase{"WithoutVersion", {"--quenvar-claude-supervisor"}},
                                         NotASwitchCase{"SecondPosition",
                                                        {"--other", "--quenvar-claude-supervisor-v1"}},
                                         NotASwitchCase{"InvalidUtf8Tail", {"--quenvar-claude-worker-v1\xff"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The role's arguments ---------------------------------------------------

struct Paths {
  fs::path markers;  // an existing directory, "stop" inside
  fs::path file;     // an existing file
  fs::path target;   // an existing program
};

struct BadArgumentsCase {
  const char* name;
  // A function, because the parameters are made before any fixture exists and the paths are known
  // only once a test has its temporary directory.
  std::function<std::vector<std::string>(const Paths&)> arguments;
};

void PrintTo(const BadArgumentsCase& bad, std::ostream* out) { *out << bad.name; }

// Both roles are combined with each of the nine cases, which gives 18 tests.
class BadArguments : public DispatchFixture,
                     public testing::WithParamInterface<std::tuple<std::string_view, BadArgumentsCase>> {};

// Refused before any marker is looked at and before anything starts: the
// "stop" already there would otherwise be obeyed.
TEST_P(BadArguments, EndTheRoleWith120Silently) {
  const auto& [role_switch, bad] = GetParam();
  // Gives the case DirectoryIsAFile something that exists but has the wrong kind.
  const fs::path file = temp_ / "file";
  std::ofstream(file) << "x";
  std::vector<std::string> arguments{std::string(role_switch)};
  const std::vector<std::string> rest = bad.arguments({markers_, file, target_});
  arguments.insert(arguments.end(), rest.begin(), rest.end());
  const ProgramResult result = run(arguments);
  // 120 differs from the shell's 1 and from a stopped worker's 130, so it shows that the role was
  // chosen and then refused its arguments.
  EXPECT_EQ(result.exit_code, 120);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(role_ran());
}

// Seen from the working directory of this process the result names the same existing entry, so
// being relative is the only thing wrong with it.
std::string relative_to_here(const fs::path& path) { return fs::relative(path, fs::current_path()).string(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, BadArguments,
    testing::Combine(
        testing::Values(kSupervisorSwitch, kWorkerSwitch),
        testing::Values(BadArgumentsCase{"Nothing", [](const Paths&) { return std::vector<std::string>{}; }},
                        BadArgumentsCase{"OnlyADirectory",
                                         [](const Paths& p) { return std::vector{p.markers.string()}; }},
                        BadArgumentsCase{"EmptyDirectory",
                                         [](const Paths& p) {
                                           return std::vector<std::string>{"", p.target.string()};
                                         }},
                        BadArgumentsCase{"RelativeDirectory",
                                         [](const Paths& p) {
                                           return std::vector{relative_to_here(p.markers), p.target.string()};
                                         }},
                        BadArgumentsCase{"DirectoryIsAFile",
                                         [](const Paths& p) {
                                           return std::vector{p.file.string(), p.target.string()};
                                         }},
                        BadArgumentsCase{"MissingDirectory",
                                         [](const Paths& p) {
                                           // The parent exists and only the last component is
                                           // missing.
                                           return std::vector{(p.markers / "none").string(), p.target.string()};
                                         }},
                        BadArgumentsCase{"RelativeTarget",
                                         [](const Paths& p) {
                                           return std::vector{p.markers.string(), relative_to_here(p.target)};
                                         }},
                        BadArgumentsCase{"TargetIsADirectory",
                                         [](const Paths& p) {
                                           // The marker directory serves as the target too: it
                                           // exists and is absolute, but it is no program.
                                           return std::vector{p.markers.string(), p.markers.string()};
                                         }},
                        BadArgumentsCase{"MissingTarget",
                                         [](const Paths& p) {
                                           return std::vector{p.markers.string(), (p.markers / "none").string()};
                                         }})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == kSupervisorSwitch ? "Supervisor" : "Worker") +
             std::get<1>(info.param).name;
    });

// --- What reaches the target ------------------------------------------------

class TargetFixture : public testing::Test {
 protected:
  // Unlike in DispatchFixture no "stop" is placed here, so the supervisor goes on to start the
  // target.
  TargetFixture() { fs::create_directory(markers_); }

  // The environment given is the complete one of the supervisor, which lets a test compare the
  // target's environment entry by entry.
  ProgramResult supervise(const std::vector<std::string>& target_arguments,
                          const std::vector<std::string>& environment) const {
    std::vector<std::string> argv{QUENVAR_EXE, std::string(kSupervisorSwitch), markers_.string(),
                                  helper("probe_child")};
    argv.insert(argv.end(), target_arguments.begin(), target_arguments.end());
    return run_program({.argv = argv, .environment = environment}, 30s);
  }

  TempDir temp_;
  fs::path markers_ = temp_ / "markers";
};

// On the target's standard output, which is the supervisor's own.
TEST_F(TargetFixture, ArgumentsArriveUnchangedAndInOrder) {
  // The empty strings at both ends show whether a first or last argument gets lost. The worker
  // switch stands behind the target and must pass as plain data. 100,000 characters stay below the
  // 128 KiB that Linux allows for one argument string.
  const std::vector<std::string> arguments{"",
                                           " ",
                                           "two words",
                                           "\"double\" 'single' \\",
                                           "\xff\xfe\xc0\x80",
                                           "tab\tand\nline feed",
                                           std::string(kWorkerSwitch),
                                           std::string(100'000, 'a'),
                                           ""};
  const ProgramResult result = supervise(arguments, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> expected;
  for (const std::string& argument : arguments) expected.push_back(hex(argument));
  EXPECT_EQ(probe_values(result.out, "arg"), expected);
}

// The supervisor sets the worker's variable over the caller's, and the target
// never sees it; everything else of the caller's environment reaches it, the
// web view's variables that only the shell role removes included.
TEST_F(TargetFixture, EnvironmentIsTheCallersWithoutTheWorkerVariable) {
  // A value that differs from the marker directory: the supervisor must neither use it nor pass it
  // on.
  const std::string caller_worker_variable = std::string(kWorkerVariable) + "=/elsewhere";
  const std::set<std::string> kept = {"PATH=/usr/bin:/bin", "QUENVAR_TEST_CALLER=kept \xff",
                                      "WEBVIEW2_USER_DATA_FOLDER=/data", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=/browser",
                                      "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--flag", "WEBKIT_INSPECTOR_SERVER=127.0.0.1:1"};
  // The same set feeds the caller's environment and the expected result, so the two cannot drift
  // apart when a variable is added.
  std::vector<std::string> caller(kept.begin(), kept.end());
  caller.push_back(caller_worker_variable);
  const ProgramResult result = supervise({}, caller);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<std::string> environment = probe_values(result.out, "env");
  std::set<std::string> expected;
  for (const std::string& entry : kept) expected.insert(hex(entry));
  // Equality of whole sets fails on a lost entry and on an extra one, so a worker variable with
  // any value is caught without a check of its own.
  EXPECT_EQ(std::set<std::string>(environment.begin(), environment.end()), expected);
}

}  // namespace

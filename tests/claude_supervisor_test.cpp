/*
 * Runs the real executable as supervisor or worker, with a helper program as its target, and
 * judges it from outside by exit code, marker files and surviving processes. The fixture gives
 * each test its own marker directory and trace file. The target writes pids to the trace, and
 * tests that need a running tree wait for it to be complete before they track those pids or
 * disturb the run. The worker tests leave the supervisor out: they set the worker's variable and
 * write the markers themselves.
 */
#include "claude_supervisor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_output.h"
#include "support/files.h"
#include "support/process_scan.h"
#include "support/process_watch.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Serves as both user and group id when root hands the marker directory over.
constexpr uid_t kNobody = 65534;

// What stands at a marker's name, content included.
std::string marker_state(const fs::path& path) {
  // symlink_status looks at the name itself and doesn't follow it, so a link to a directory isn't
  // reported as a directory, and a dangling link isn't reported as absent.
  if (fs::is_directory(fs::symlink_status(path))) return "directory";
  if (!fs::exists(fs::symlink_status(path))) return "absent";
  return "file:" + read_file(path);
}

// The pids that role_target wrote: label to values.
using Trace = std::map<std::string, std::vector<int>>;

// Reads pairs of label and pid up to the closing word "ready"; "target 41 parent 40 ready" gives
// target [41] and parent [40]. A repeated label collects its pids in order. Without "ready" the
// result is nothing, so a trace that is still being written is never taken for a whole one, even
// if it breaks off between a label and its number.
std::optional<Trace> read_trace(const fs::path& path) {
  std::istringstream text(read_file(path));
  Trace trace;
  for (std::string label; text >> label;) {
    if (label == "ready") return trace;
    int pid = 0;
    text >> pid;
    trace[label].push_back(pid);
  }
  return std::nullopt;
}

std::optional<Trace> wait_for_trace(const fs::path& path, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Reading comes before the deadline check, so a trace completed during the last sleep is still
    // found, and even a zero timeout reads once.
    if (auto trace = read_trace(path)) return trace;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

// Every process of a run's tree that the trace names: the target, what it
// left behind, the worker that started it and the worker's keeper.
void track_tree(ProcessWatch& watch, const Trace& trace) {
  // The labels "target" and "parent" must be in the trace, since at() throws without them;
  // "background" appears only in some modes.
  watch.track(trace.at("target"));
  if (trace.contains("background")) watch.track(trace.at("background"));
  const int worker = trace.at("parent").front();
  // The trace doesn't name the keeper, so it is looked up as the worker's parent. That works only
  // while the worker lives, which is why callers track the tree before they end it.
  const int keeper = parent_of(worker);
  watch.track(worker);
  // Pid 1 outlives every test, so watching it would make the check for ended processes fail.
  if (keeper > 1) watch.track(keeper);
}

// A marker directory and a place for the target's trace, both open to the
// unprivileged user that some runs use.
class RoleFixture : public testing::Test {
 protected:
  // The top directory becomes 0755, which lets another user pass through but not create anything.
  // The trace directory is open to all, because a target running as that user must create its file
  // there. The marker directory is left alone here; cases that need another owner or mode change
  // it in their prepare step.
  RoleFixture() {
    fs::permissions(temp_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(markers_);
    fs::create_directory(temp_ / "trace");
    fs::permissions(temp_ / "trace", fs::perms::all);
  }

  // The trace path comes first, then the mode words: {"exit", "7"} becomes role_target, the trace
  // path, "exit", "7".
  std::vector<std::string> target_command(std::vector<std::string> mode) const {
    std::vector<std::string> command{helper("role_target"), trace_path().string()};
    command.insert(command.end(), mode.begin(), mode.end());
    return command;
  }

  // Both roles take the same layout: executable, switch, marker directory, then the target's whole
  // command line.
  std::vector<std::string> role_argv(std::string_view role_switch, const std::vector<std::string>& target) const {
    std::vector<std::string> argv{QUENVAR_EXE, std::string(role_switch), markers_.string()};
    argv.insert(argv.end(), target.begin(), target.end());
    return argv;
  }

  fs::path trace_path() const { return temp_ / "trace" / "pids"; }
  // The trace file is the evidence of a start. It lies in a directory made anew for each test, so
  // an earlier run can't leave one.
  bool target_started() const { return fs::exists(trace_path()); }

  TempDir temp_;
  // Built from temp_, so it has to be declared after it.
  fs::path markers_ = temp_ / "markers";
};

// --- The supervisor's situations, each run for real ------------------------

enum class During { nothing, create_stop, refuse_marker_search };

// One run and its expected outcome. The initialisers in the table name the fields in this order,
// as C++ demands.
struct Situation {
  const char* name;
  std::function<void(const fs::path& markers)> prepare;  // before the supervisor starts
  std::vector<std::string> target;                       // role_target's mode; empty: a file that cannot run
  During during = During::nothing;                       // once the target runs
  bool unprivileged = false;                             // the supervisor runs as "nobody" when tests run as root
  int exit_code;
  // This and the next field use marker_state's wording: "absent", "directory" or "file:" followed
  // by the content.
  std::string go;
  std::string done;
  // Decides whether the test waits for a trace before going on, and is checked again at the end.
  bool target_runs;
};

void PrintTo(const Situation& situation, std::ostream* out) { *out << situation.name; }

void nothing(const fs::path&) {}

// Where the supervisor runs as "nobody", the directory is its own.
void give_to_unprivileged(const fs::path& markers) {
  // Without root the supervisor keeps the tests' own user, who already owns the directory, so
  // there is nothing to change.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(markers.c_str(), kNobody, kNobody), 0);
  }
}

// RoleFixture is already a gtest fixture, so the parameter comes in through the interface class;
// TestWithParam would bring a second Test base.
class SupervisorSituation : public RoleFixture, public testing::WithParamInterface<Situation> {};

TEST_P(SupervisorSituation, EndsWithItsCodeMarkersAndNoProcessLeft) {
  const Situation& situation = GetParam();
  situation.prepare(markers_);
  std::vector<std::string> target = target_command(situation.target);
  // A text file stands in for the target, so the worker gets as far as starting it and fails
  // there.
  if (situation.target.empty()) {
    target = {(temp_ / "not-a-program").string()};
    write_file(target.front(), "plain text\n");
  }
  std::vector<std::string> argv = role_argv(kSupervisorSwitch, target);
  // The helper goes in front and the whole supervisor command becomes its arguments.
  if (situation.unprivileged) argv.insert(argv.begin(), helper("as_unprivileged"));

  ProcessWatch watch;
  RunningProgram supervisor({.argv = argv, .environment = std::nullopt});
  ASSERT_TRUE(supervisor.started()) << supervisor.error();
  // The trace shows that the target is running. Only then can the tree be tracked and the changes
  // below fall into the run instead of before it.
  if (situation.target_runs) {
    const auto trace = wait_for_trace(trace_path(), 10s);
    ASSERT_TRUE(trace) << supervisor.stderr_text();
    track_tree(watch, *trace);
  }
  if (situation.during == During::create_stop) write_file(markers_ / kStopMarker, "");
  // With no permission left on the directory, looking for "stop" fails outright instead of finding
  // it absent. Root would ignore the mode, so this case runs unprivileged.
  if (situation.during == During::refuse_marker_search) fs::permissions(markers_, fs::perms::none);

  const auto code = supervisor.wait_for_exit(20s);
  // Must come before the marker checks below, which couldn't look into the directory while its
  // mode is still empty.
  fs::permissions(markers_, fs::perms::owner_all);
  EXPECT_EQ(code, situation.exit_code);
  EXPECT_EQ(supervisor.stderr_text(), "");
  // The release waits for the tree, so nothing of it is left at the exit.
  EXPECT_TRUE(watch.all_ended_within(0ms));
  EXPECT_EQ(marker_state(markers_ / kGoMarker), situation.go);
  EXPECT_EQ(marker_state(markers_ / kDoneMarker), situation.done);
  EXPECT_EQ(target_started(), situation.target_runs);
}

// These hold the content too, so a marker that exists with the wrong text fails the comparison.
const std::string kGo = "file:" + std::string(kAssignedContent);
const std::string kDone = "file:" + std::string(kOwnedEmptyContent);

// The target's own code passes through unchanged, so 7 stays 7. A "stop" gives 130, whether it is
// there at the start or comes later, and 120 is the role's own error. A "go" or "done" found at
// the start is left exactly as it was, and the other one isn't written. The "done" marker appears
// after an orderly end, even when no "go" was ever written; it stays absent when "go" can't be
// written or the marker test fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupervisorSituation,
    testing::Values(Situation{.name = "StopAtStart",
                              .prepare = [](const fs::path& m) { write_file(m / kStopMarker, "any"); },
                              .target = {"exit", "0"},
                              .exit_code = 130,
                              .go = "absent",
                              .done = kDone,
                              .target_runs = false},
                    Situation{.name = "StopDirectoryAtStart",
                              .prepare = [](const fs::path& m) { fs::create_directory(m / kStopMarker); },
                              .target = {"exit", "0"},
                              .exit_code = 130,
                              .go = "absent",
                              .done = kDone,
                              .target_runs = false},
                    Situation{.name = "GoAtStart",
                              .prepare = [](const fs::path& m) { write_file(m / kGoMarker, "assigned-v1"); },
                              .target = {"exit", "0"},
                              .exit_code = 120,
                              .go = "file:assigned-v1",
                              .done = "absent",
                              .target_runs = false},
                    Situation{.name = "GoDirectoryAtStart",
                              .prepare = [](const fs::path& m) { fs::create_directory(m / kGoMarker); },
                              .target = {"exit", "0"},
                              .exit_code = 120,
                              .go = "directory",
                              .done = "absent",
                              .target_runs = false},
                    Situation{.name = "DoneAtStart",
                              .prepare = [](const fs::path& m) { write_file(m / kDoneMarker, "earlier"); },
                              .target = {"exit", "0"},
                              .exit_code = 120,
                              .go = "absent",
                              .done = "file:earlier",
                              .target_runs = false},
                    Situation{.name = "DoneDirectoryAtStart",
                              .prepare = [](const fs::path& m) { fs::create_directory(m / kDoneMarker); },
                              .target = {"exit", "0"},
                              .exit_code = 120,
                              .go = "absent",
                              .done = "directory",
                              .target_runs = false},
                    Situation{.name = "TargetExitsZero",
                              .prepare = nothing,
                              .target = {"exit", "0"},
                              .exit_code = 0,
                              .go = kGo,
                              .done = kDone,
                              .target_runs = true},
                    Situation{.name = "TargetExitsSeven",
                              .prepare = nothing,
                              .target = {"exit", "7"},
                              .exit_code = 7,
                              .go = kGo,
                              .done = kDone,
                              .target_runs = true},
                    // Indistinguishable from a role error by its code; "done" tells them apart.
                    Situation{.name = "TargetExits120",
                              .prepare = nothing,
                              .target = {"exit", "120"},
                              .exit_code = 120,
                              .go = kGo,
                              .done = kDone,
                              .target_runs = true},
                    Situation{.name = "TargetLeavesABackgroundProcess",
                              .prepare = nothing,
                              .target = {"background", "7"},
                              .exit_code = 7,
                              .go = kGo,
                              .done = kDone,
                              .target_runs = true},
                    Situation{.name = "TargetLeavesASessionOfItsOwn",
                              .prepare = nothing,
                              .target = {"session", "7"},
                              .exit_code = 7,
                              .go = kGo,
                              .done = kDone,
                              .target_runs = true},
                    Situation{.name = "StopWhileTheTargetRuns",
                              .prepare = nothing,
                              .target = {"wait"},
                              .during = During::create_stop,
                              .exit_code = 130,
                              .go = kGo,
                              .done = kDone,
                              .target_runs = true},
                    // The worker's own failure comes back as its code, after an orderly end.
                    Situation{.name = "TargetCannotBeStarted",
                              .prepare = nothing,
                              .target = {},
                              .exit_code = 120,
                              .go = kGo,
                              .done = kDone,
                              .target_runs = false},
                    Situation{.name = "GoCannotBeWritten",
                              .prepare =
                                  [](const fs::path& m) {
                                    // Mode 0555: the markers can be looked for, but "go" can't be
                                    // created. This too needs an unprivileged supervisor, as root
                                    // could write regardless.
                                    fs::permissions(m, fs::perms::owner_read | fs::perms::owner_exec |
                                                           fs::perms::group_read | fs::perms::group_exec |
                                                           fs::perms::others_read | fs::perms::others_exec);
                                  },
                              .target = {"exit", "0"},
                              .unprivileged = true,
                              .exit_code = 120,
                              .go = "absent",
                              .done = "absent",
                              .target_runs = false},
                    Situation{.name = "MarkerTestFailsWhileTheTargetRuns",
                              .prepare = give_to_unprivileged,
                              .target = {"wait"},
                              .during = During::refuse_marker_search,
                              .unprivileged = true,
                              .exit_code = 120,
                              .go = kGo,
                              .done = "absent",
                              .target_runs = true}),
    [](const auto& info) { return std::string(info.param.name); });

// The caller's abrupt end still ends the whole tree: the job goes with it.
TEST_F(RoleFixture, KillingTheSupervisorEndsTheWholeTree) {
  // SIGKILL can't be caught, so the supervisor gets no chance to clean up or to write "done". The
  // trace has to be complete first; otherwise the kill could come before there is a tree to end.
  ProcessWatch watch;
  RunningProgram supervisor(
      {.argv = role_argv(kSupervisorSwitch, target_command({"wait"})), .environment = std::nullopt});
  ASSERT_TRUE(supervisor.started()) << supervisor.error();
  const auto trace = wait_for_trace(trace_path(), 10s);
  ASSERT_TRUE(trace) << supervisor.stderr_text();
  track_tree(watch, *trace);
  supervisor.send_signal(SIGKILL);
  // A death by signal is reported as 128 plus its number, here 128 + 9 = 137.
  EXPECT_EQ(supervisor.wait_for_exit(10s), 128 + SIGKILL);
  // Unlike an orderly exit, nothing waited for the tree here, so its processes get time to
  // disappear.
  EXPECT_TRUE(watch.all_ended_within(10s));
  EXPECT_EQ(marker_state(markers_ / kDoneMarker), "absent");
}

// --- The worker, started by hand ------------------------------------------

struct WorkerVariableCase {
  const char* name;
  std::optional<std::string> suffix;  // appended to the marker directory; nothing: the variable is unset
};

void PrintTo(const WorkerVariableCase& variable, std::ostream* out) { *out << variable.name; }

class WorkerVariable : public RoleFixture, public testing::WithParamInterface<WorkerVariableCase> {};

// A "stop" that the worker would obey shows that it looked at no marker.
TEST_P(WorkerVariable, RefusesAtOnceUnlessItNamesTheMarkerDirectory) {
  // Both markers are in place, so a worker that read them would end with 130 for "stop" or run the
  // target. The expected 120 can come only from the variable.
  write_file(markers_ / kStopMarker, "");
  write_file(markers_ / kGoMarker, kAssignedContent);
  std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
  // The suffix makes the value wrong: "/elsewhere" names a directory below the markers. When the
  // case has no suffix, the variable is left out of the list altogether.
  if (GetParam().suffix)
    environment.push_back(std::string(kWorkerVariable) + "=" + markers_.string() + *GetParam().suffix);
  const auto started = Clock::now();
  const ProgramResult result =
      run_program({.argv = role_argv(kWorkerSwitch, target_command({"exit", "0"})), .environment = environment}, 20s);
  EXPECT_EQ(result.exit_code, 120);
  // Waiting in vain for "go" also ends with 120, but only after eight seconds. The time is what
  // tells a refusal from that timeout.
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(target_started());
}

// The trailing slash still names the same directory, yet it is refused: the value has to match the
// argument as text, not merely lead to the same place.
INSTANTIATE_TEST_SUITE_P(Cases, WorkerVariable,
                         testing::Values(WorkerVariableCase{"Unset", std::nullopt},
                                         WorkerVariableCase{"OtherDirectory", "/elsewhere"},
                                         WorkerVariableCase{"TrailingSlash", "/"}),
                         [](const auto& info) { return std::string(info.param.name); });

class WorkerByHand : public RoleFixture {
 protected:
  // Sets the variable to the very string that role_argv passes as the marker directory, which is
  // what the worker demands before it looks at any marker.
  RunningProgram start_worker(std::vector<std::string> target_mode) const {
    return RunningProgram({.argv = role_argv(kWorkerSwitch, target_command(std::move(target_mode))),
                           .environment = std::vector<std::string>{
                               "PATH=/usr/bin:/bin", std::string(kWorkerVariable) + "=" + markers_.string()}});
  }
};

struct GoContent {
  const char* name;
  std::string content;
};

void PrintTo(const GoContent& go, std::ostream* out) { *out << go.name; }

class IncompleteGo : public WorkerByHand, public testing::WithParamInterface<GoContent> {};

// Wrong content isn't an error in itself: the worker goes on waiting, as the text may still be
// completed. The lower bound proves that it waited and didn't refuse at once; the upper one leaves
// four seconds for starting and ending the process. Every case therefore takes at least eight
// seconds.
TEST_P(IncompleteGo, NeverStartsTheTargetAndTimesOutAfterEightSeconds) {
  write_file(markers_ / kGoMarker, GetParam().content);
  const auto started = Clock::now();
  RunningProgram worker = start_worker({"exit", "0"});
  const auto code = worker.wait_for_exit(20s);
  const auto elapsed = Clock::now() - started;
  EXPECT_EQ(code, 120);
  EXPECT_GE(elapsed, 8s);
  EXPECT_LT(elapsed, 12s);
  EXPECT_FALSE(target_started());
}

// Each content misses the expected text by a little, in line ending, case, a leading blank or
// length. The comparison is exact, with no trimming and no folding of case.
INSTANTIATE_TEST_SUITE_P(Cases, IncompleteGo,
                         testing::Values(GoContent{"LineFeed", "assigned-v1\n"},
                                         GoContent{"CarriageReturnLineFeed", "assigned-v1\r\n"},
                                         GoContent{"UpperCase", "ASSIGNED-V1"}, GoContent{"Capital", "Assigned-v1"},
                                         GoContent{"LeadingBlank", " assigned-v1"},
                                         GoContent{"PartlyWritten", "assigned-v"}, GoContent{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Polling: a "go" that appears late still starts the target, and its code
// comes back.
TEST_F(WorkerByHand, StartsTheTargetOnceGoIsComplete) {
  RunningProgram worker = start_worker({"exit", "7"});
  ASSERT_TRUE(worker.started()) << worker.error();
  // Gives the worker time to start and find no "go"; without the pause the next check would say
  // little.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(target_started());
  write_file(markers_ / kGoMarker, kAssignedContent);
  EXPECT_EQ(worker.wait_for_exit(10s), 7);
  // One read is enough, because the worker has returned the target's code and the trace was
  // finished before that.
  const auto trace = read_trace(trace_path());
  ASSERT_TRUE(trace);
  // The target's parent is the process started here, so the worker launches it directly with
  // nothing in between.
  EXPECT_EQ(trace->at("parent").front(), worker.pid());
}

TEST_F(WorkerByHand, StopBeforeGoEndsItWithoutTheTarget) {
  RunningProgram worker = start_worker({"exit", "0"});
  ASSERT_TRUE(worker.started()) << worker.error();
  std::this_thread::sleep_for(300ms);
  // A directory serves as well as a file: for "stop" only the name counts, not any content.
  fs::create_directory(markers_ / kStopMarker);
  // Five seconds is shorter than the wait for "go", so the worker must have noticed "stop" while
  // it was polling.
  EXPECT_EQ(worker.wait_for_exit(5s), 130);
  EXPECT_FALSE(target_started());
}

}  // namespace

/*
 * Runs launch_host against a payload folder built in a temporary directory, where a program that
 * follows a step list usually takes the place of Node. Tests write the runtime and the steps
 * first, launch, and then judge the returned handle or error text together with the notes the
 * program left beside its script. Those notes carry the process ids, arguments and environment, so
 * they also show whether a host was started at all and whether it is gone afterwards. Most cases
 * are rows of a failure table or an accepted table; two tests run the launch in a separate probe
 * program to control its environment.
 */
#include "host_launch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host_origin.h"
#include "host_state.h"
#include "support/child_output.h"
#include "support/files.h"
#include "support/hex.h"
#include "support/ignore_sigpipe.h"
#include "support/loopback_socket.h"
#include "support/process_watch.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Spelled out here and not taken from the header, so the rows that expect the state text fail if
// the launch starts to look for another line.
const std::string kDiagnostic = "QUENVAR_NATIVE_DIAGNOSTIC:STATE_UNAVAILABLE";
const std::string kDelayed = "Host readiness unavailable or delayed; reopen candidate";
const std::string kFrameInvalid = "Host readiness frame invalid";
const std::string kRefused = "Host origin, version or instance refused";
const std::string kEntryUnavailable = "Native host entry unavailable";
const std::string kRuntimeUnavailable = "Packaged Node unavailable; reinstall development candidate";
const std::string kCannotLaunch = "Cannot launch packaged Node host";
// These two come from the header's constants, so rewording them there keeps the tests passing,
// while the texts spelled out above must match to the letter.
const std::string kStateUnavailable(kStateUnavailableText);
const std::string kReadinessUnavailable(kHostReadinessUnavailableText);

// Searching goes on after the inserted text, so a replacement that itself holds the searched text
// is not replaced again. The searched text must not be empty, because an empty one is found at
// every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

// Signal 0 delivers nothing and only checks whether the pid could be signalled. EPERM means the
// process is there but belongs to another user. A process that has ended but was not yet reaped
// still counts as existing, so a pid is gone only once it has been reaped too.
bool process_exists(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// One step of the scripted host (tests/helpers/scripted_host.cpp). In the
// bytes, @PORT@ becomes a listening loopback port and @CLOSED_PORT@ one that
// refuses; the host itself fills in @INSTANCE@.
struct Step {
  std::string verb;
  // Kept raw here, placeholders included. They become hex only when lay_out_script writes them.
  std::string bytes;
  // Zero stands for no padding, and lay_out_script then writes no size into the step's line.
  std::size_t padded_to = 0;
};

Step out(std::string bytes) { return {"out", std::move(bytes)}; }
Step out_padded(std::size_t size, std::string bytes) { return {"out-padded", std::move(bytes), size}; }
Step err(std::string bytes) { return {"err", std::move(bytes)}; }
Step verb(std::string word) { return {std::move(word), ""}; }

// With the defaults this is a record the launch accepts once the placeholders are filled. The
// version goes in without quotes, so a caller can pass 2 for a number or a quoted "1" for a
// string. No line feed is added, because some rows test exactly how the line ends.
std::string record(std::string_view origin = "http://127.0.0.1:@PORT@", std::string_view version = "1",
                   std::string_view instance = "@INSTANCE@") {
  return std::string(R"({"version":)") + std::string(version) + R"(,"instance":")" + std::string(instance) +
         R"(","origin":")" + std::string(origin) + R"("})";
}
// Sent right behind a record in the same write, to show that bytes after the first line are not
// lost with it.
const std::string kRequest = R"({"type":"pick-directory","id":"early-1"})";

enum class Runtime { ScriptedHost, Missing, Directory, NotExecutable, NotAProgram };
enum class Script { Steps, Missing, Directory };

// A payload folder laid out as the shell expects it, a state directory
// below the same temporary folder, and the ports the host may name.
class Payload {
 public:
  // Both sockets stay open as long as the payload, so neither port can go to another program
  // during a test. The bound one never listens, which is why a connection to it is refused.
  Payload() : listener_(LoopbackSocket::Mode::Listening), closed_(LoopbackSocket::Mode::BoundOnly) {
    fs::create_directories(dir() / "runtime");
    fs::create_directories(dir() / "scripts");
  }

  fs::path dir() const { return temp_ / "payload"; }
  fs::path script() const { return dir() / kHostScriptPath; }
  fs::path state() const { return temp_ / "state"; }
  const TempDir& temp() const { return temp_; }
  bool ports_ok() const { return listener_.ok() && closed_.ok(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

  // The last two kinds both leave a regular file in place but fail differently when started: one
  // is a valid shell script without the execute permission, the other has the permission but no
  // format the system can run. Missing creates nothing.
  void lay_out_runtime(Runtime runtime) const {
    const fs::path node = dir() / "runtime/node";
    switch (runtime) {
      case Runtime::ScriptedHost: fs::create_symlink(helper("scripted_host"), node); break;
      case Runtime::Missing: break;
      case Runtime::Directory: fs::create_directory(node); break;
      case Runtime::NotExecutable: write_file(node, "#!/bin/sh\nexit 0\n", fs::perms(0644)); break;
      case Runtime::NotAProgram: write_file(node, "not a program\n", fs::perms(0755)); break;
    }
  }

  void lay_out_runtime_link(const fs::path& target) const { fs::create_symlink(target, dir() / "runtime/node"); }

  void lay_out_script(Script kind, const std::vector<Step>& steps) const {
    // Missing falls through both checks and leaves no script at all.
    if (kind == Script::Directory) fs::create_directory(script());
    if (kind != Script::Steps) return;
    std::ofstream file(script());
    for (const Step& step : steps) {
      // Works on a copy, so the table's step keeps its placeholders. The ports must go in before
      // the bytes turn into hex, where the placeholders could no longer be found. The order of the
      // two replacements does not matter: inside @CLOSED_PORT@ the word PORT follows an
      // underscore, not an @, so the first search does not match there.
      std::string bytes = step.bytes;
      replace_all(bytes, "@PORT@", std::to_string(listener_.port()));
      replace_all(bytes, "@CLOSED_PORT@", std::to_string(closed_.port()));
      file << step.verb;
      if (step.padded_to != 0) file << ' ' << step.padded_to;
      // Hex keeps spaces and line feeds inside the bytes from breaking the form of one step per
      // line, with fields split by spaces. A step without bytes, such as close-out, is the bare
      // verb.
      if (!bytes.empty()) file << ' ' << hex(bytes);
      file << '\n';
    }
  }

  // What the host noted under a label ("host", "holder", "arg", "env", ...).
  std::vector<std::string> notes(std::string_view label) const {
    std::vector<std::string> values;
    // If no host ever ran, the file does not exist, the stream fails to open and the result is
    // empty. Tests rely on this to show that a launch was refused before any process started.
    std::ifstream file(script().string() + ".notes");
    for (std::string line; std::getline(file, line);) {
      // The space after the label is part of the match, so a label that is only the beginning of a
      // longer one does not pick up its lines.
      if (line.starts_with(std::string(label) + ' ')) values.push_back(line.substr(label.size() + 1));
    }
    return values;
  }

  // The host and every copy of it that it started.
  std::vector<int> pids() const {
    std::vector<int> pids;
    for (const char* label : {"host", "holder"}) {
      // A note that is not a number makes stoi throw, which fails the test instead of skipping a
      // process.
      for (const std::string& pid : notes(label)) pids.push_back(std::stoi(pid));
    }
    return pids;
  }

 private:
  TempDir temp_;
  LoopbackSocket listener_;
  LoopbackSocket closed_;
};

// Every launch leaves no job's keeper unreaped behind it.
class LaunchTest : public testing::Test {
 protected:
  // Runs after the test body, so a handle held in a local variable there has already been
  // released.
  void TearDown() override { EXPECT_FALSE(has_unreaped_children()); }

  void expect_all_gone(const std::vector<int>& pids) const {
    // Each pid is looked at once, with no wait or retry, so a process that is still ending when
    // the launch returns or the handle goes counts as a failure. An empty list passes, so callers
    // check the number of notes themselves.
    for (const int pid : pids) EXPECT_FALSE(process_exists(pid)) << "process " << pid << " outlived the launch";
  }

  Payload payload_;
};

// The defaults describe the usual row, a scripted host that runs its steps and fails quickly. Rows
// name only the fields that differ.
struct FailureCase {
  const char* name;
  std::vector<Step> steps;
  std::string expected;
  Runtime runtime = Runtime::ScriptedHost;
  Script script = Script::Steps;
  bool waits_for_readiness = false;  // the full readiness wait passes first
};

// GoogleTest finds this by argument type and uses it for messages. Without it, a struct with no
// stream operator is printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class LaunchFailureTest : public LaunchTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(LaunchFailureTest, EndsWithItsTextAndLeavesNoProcess) {
  const FailureCase& c = GetParam();
  ASSERT_TRUE(payload_.ports_ok());
  payload_.lay_out_runtime(c.runtime);
  payload_.lay_out_script(c.script, c.steps);

  const auto start = std::chrono::steady_clock::now();
  // The steady clock brackets just this call, so the limits below measure the launch and not the
  // laying out of files.
  const auto handle = launch_host(payload_.dir(), payload_.state());
  const auto took = std::chrono::steady_clock::now() - start;

  ASSERT_FALSE(handle) << "launched at " << handle->origin;
  EXPECT_EQ(handle.error(), c.expected);
  // Only a working runtime together with a real script can write a host note. Other rows must show
  // zero, and these must show exactly one, which also rules out a second attempt.
  const bool host_could_start = c.runtime == Runtime::ScriptedHost && c.script == Script::Steps;
  EXPECT_EQ(payload_.notes("host").size(), host_could_start ? 1u : 0u);
  // The prefix match counts holder-err as well as holder. Comparing with the notes makes sure the
  // extra process really ran, so that finding it gone afterwards means something.
  const auto holders = std::ranges::count_if(c.steps, [](const Step& s) { return s.verb.starts_with("holder"); });
  EXPECT_EQ(payload_.notes("holder").size(), static_cast<std::size_t>(holders));
  expect_all_gone(payload_.pids());
  if (c.waits_for_readiness) {
    // The lower bound shows that the launch waited its full time before giving up, and the upper
    // one allows five seconds for starting and ending processes.
    EXPECT_GE(took, kReadinessWait);
    EXPECT_LT(took, kReadinessWait + 5s);
  } else {
    // The cause is already known in these rows, so the launch must report it without sitting out
    // the readiness wait.
    EXPECT_LT(took, 5s);
  }
}

// Gives exactly the asked number of bytes and ends in a line feed, so text added behind it starts
// a new line. The pattern is 24 bytes: for 16380, 683 copies make 16392, the cut leaves 16380, and
// the last byte, a space, becomes the line feed. Size zero gives an empty string.
std::string filler(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "noise noise noise noise\n";
  text.resize(size);
  if (!text.empty()) text.back() = '\n';
  return text;
}

// Longer than the line budget by itself, so a record that carries it is cut before its closing
// brace and no longer decodes.
const std::string kLongInstance(5000, 'x');

// Three rows place the diagnostic against a boundary at 16384 bytes of standard error. Filler of
// 16384 minus its length lets it end exactly there and it counts; filler of 16384 puts it wholly
// behind; filler of 16380 leaves only its first four bytes in front. The line budget has similar
// rows: 4096 spaces and a two-byte character fail as unreadable text, since the cut falls inside
// the character, while a record padded to 4097 bytes still decodes and is refused.
INSTANTIATE_TEST_SUITE_P(
    Roads, LaunchFailureTest,
    testing::Values(
        // The payload's files.
        FailureCase{"ScriptMissing", {}, kEntryUnavailable, Runtime::ScriptedHost, Script::Missing},
        FailureCase{"ScriptAndRuntimeMissing", {}, kEntryUnavailable, Runtime::Missing, Script::Missing},
        FailureCase{"ScriptIsADirectory", {}, kEntryUnavailable, Runtime::ScriptedHost, Script::Directory},
        FailureCase{"RuntimeMissing", {}, kRuntimeUnavailable, Runtime::Missing},
        FailureCase{"RuntimeIsADirectory", {}, kRuntimeUnavailable, Runtime::Directory},
        FailureCase{"RuntimeNotExecutable", {}, kCannotLaunch, Runtime::NotExecutable},
        FailureCase{"RuntimeNotAProgram", {}, kCannotLaunch, Runtime::NotAProgram},
        // No readiness message: the wait or the read fails.
        FailureCase{"Silent", {verb("holder")}, kDelayed, Runtime::ScriptedHost, Script::Steps, true},
        FailureCase{"LineWithoutFeedOutputOpen", {out(record())}, kDelayed, Runtime::ScriptedHost, Script::Steps, true},
        FailureCase{"InvalidUtf8", {verb("holder"), out("{\"version\":1\xff}\n")}, kDelayed},
        FailureCase{"CharacterCutByTheLineBudget", {out(std::string(4096, ' ') + "\xc3\xa9\n")}, kDelayed},
        // A blank first line: standard error decides.
        FailureCase{"ExitsAtOnce", {verb("exit 0")}, kReadinessUnavailable},
        FailureCase{"EmptyLineNoDiagnostic", {err("starting\n"), out("\n")}, kReadinessUnavailable},
        FailureCase{"DiagnosticWithCrLf", {err(kDiagnostic + "\r\n"), out("\n")}, kStateUnavailable},
        FailureCase{"DiagnosticAsLastLine", {err("lock held\n" + kDiagnostic), out(" \t\r\n")}, kStateUnavailable},
        FailureCase{"DiagnosticThenExit", {err(kDiagnostic + "\n"), verb("exit 1")}, kStateUnavailable},
        FailureCase{"DiagnosticEndingAtTheLimit", {err(filler(16384 - kDiagnostic.size()) + kDiagnostic), out("\n")},
                    kStateUnavailable},
        FailureCase{"DiagnosticAfterTheLimit", {err(filler(16384) + kDiagnostic + "\n"), out("\n")},
                    kReadinessUnavailable},
        FailureCase{"DiagnosticCutByTheLimit", {err(filler(16380) + kDiagnostic + "\n"), out("\n")},
                    kReadinessUnavailable},
        FailureCase{"DiagnosticWithSpaces", {err(" " + kDiagnostic + " \n"), out("\n")}, kReadinessUnavailable},
        FailureCase{"DiagnosticEndingInCr", {err(kDiagnostic + "\r"), out("\n")}, kReadinessUnavailable},
        FailureCase{"DiagnosticInLowerCase", {err("quenvar_native_diagnostic:state_unavailable\n"), out("\n")},
                    kReadinessUnavailable},
        FailureCase{"DiagnosticAfterInvalidUtf8", {err("\xff\n" + kDiagnostic + "\n"), out("\n")},
                    kReadinessUnavailable},
        // Standard error stays open past the wait, held by another process of the tree.
        FailureCase{"DiagnosticStillOpen", {verb("holder-err"), err(kDiagnostic + "\n"), out("\n")},
                    kReadinessUnavailable},
        // The line is no record.
        FailureCase{"NotARecord", {out("hello\n")}, kFrameInvalid},
        FailureCase{"LineBeforeTheRecord", {out("starting\n" + record() + "\n")}, kFrameInvalid},
        FailureCase{"RecordOverTwoLines", {out("{\"version\":1,\n\"instance\":\"@INSTANCE@\"}\n")}, kFrameInvalid},
        FailureCase{"ByteOrderMark", {out("\xef\xbb\xbf" + record() + "\n")}, kFrameInvalid},
        FailureCase{"VersionAsString", {out(record("http://127.0.0.1:@PORT@", "\"1\"") + "\n")}, kFrameInvalid},
        FailureCase{"OverLongNoRecordInTheBudget",
                    {out(record("http://127.0.0.1:@PORT@", "1", kLongInstance) + "\n")},
                    kFrameInvalid},
        // The record is refused.
        FailureCase{"Version2", {out(record("http://127.0.0.1:@PORT@", "2") + "\n")}, kRefused},
        FailureCase{"OtherInstance", {out(record("http://127.0.0.1:@PORT@", "1", "dev07e-1-1") + "\n")}, kRefused},
        FailureCase{"InstanceWithSuffix", {out(record("http://127.0.0.1:@PORT@", "1", "@INSTANCE@x") + "\n")},
                    kRefused},
        FailureCase{"Localhost", {out(record("http://localhost:@PORT@") + "\n")}, kRefused},
        FailureCase{"PortWithLeadingZero", {out(record("http://127.0.0.1:0@PORT@") + "\n")}, kRefused},
        FailureCase{"PathAfterPort", {out(record("http://127.0.0.1:@PORT@/") + "\n")}, kRefused},
        FailureCase{"RecordOf4097Bytes", {out_padded(4097, record() + "\n")}, kRefused},
        FailureCase{"RecordThenWhiteSpacePastTheBudget", {out_padded(6000, record() + "\n")}, kRefused},
        // The port does not answer.
        FailureCase{"ClosedPort", {verb("holder"), out(record("http://127.0.0.1:@CLOSED_PORT@") + "\n")},
                    "Host loopback port inaccessible"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(LaunchTest, PayloadGivenAsARelativePathIsRefused) {
  payload_.lay_out_runtime(Runtime::ScriptedHost);
  payload_.lay_out_script(Script::Steps, {out(record() + "\n")});
  // Everything else is laid out as for a launch that succeeds, so the relative path alone can
  // cause the refusal.
  const auto handle = launch_host(fs::relative(payload_.dir()), payload_.state());
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error(), kEntryUnavailable);
  EXPECT_TRUE(payload_.notes("host").empty());
}

TEST_F(LaunchTest, StateDirectoryBelowAFileCannotBeCreated) {
  payload_.lay_out_runtime(Runtime::ScriptedHost);
  payload_.lay_out_script(Script::Steps, {out(record() + "\n")});
  // The script is a regular file, so no directory can be made below it, whatever rights the user
  // has. The missing host note then shows that the state directory is prepared before the host
  // starts.
  const auto handle = launch_host(payload_.dir(), payload_.script() / "state");
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error(), "Cannot open dedicated synthetic state");
  EXPECT_TRUE(payload_.notes("host").empty());
}

struct AcceptedCase {
  const char* name;
  std::vector<Step> steps;
  // Without a value the test does not read on. An empty string is an expected result of its own
  // and stands for the end of the host's output.
  std::optional<std::string> next_line;  // what the reader gives next, when the host says no more
};

void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.name; }

class LaunchAcceptedTest : public LaunchTest, public testing::WithParamInterface<AcceptedCase> {};

TEST_P(LaunchAcceptedTest, HandsOverTheOriginAndTheReaderWithWhatFollows) {
  const AcceptedCase& c = GetParam();
  ASSERT_TRUE(payload_.ports_ok());
  payload_.lay_out_runtime(Runtime::ScriptedHost);
  // The added first step starts a second process that keeps standard error open, so an accepted
  // launch must neither wait for that stream to end nor leave the process behind.
  std::vector<Step> steps{verb("holder-err")};
  steps.insert(steps.end(), c.steps.begin(), c.steps.end());
  payload_.lay_out_script(Script::Steps, steps);
  {
    // The handle lives only in this block, so the checks after it see the state once the handle
    // has been released.
    auto handle = launch_host(payload_.dir(), payload_.state());
    ASSERT_TRUE(handle) << handle.error();
    EXPECT_EQ(handle->origin, payload_.origin());
    EXPECT_FALSE(handle->host_state->shutdown_started);
    if (c.next_line) {
      EXPECT_EQ(handle->reader.read_line(), *c.next_line);
    }
    // Both must be alive while the handle is held. Otherwise finding them gone later would not
    // show that releasing it ended them.
    for (const int pid : payload_.pids()) EXPECT_TRUE(process_exists(pid));
  }
  // Letting the handle go ran the handshake and closed the job.
  EXPECT_EQ(payload_.pids().size(), 2u);
  expect_all_gone(payload_.pids());
}

// The 4096-byte row and the 4097-byte row of the failure table mark the two sides of the size
// limit. A record without a line feed is accepted once the output ends, and the next read then
// gives an empty string. In the last row the request arrives together with the record, so the
// reader must keep what it took in beyond the first line.
INSTANTIATE_TEST_SUITE_P(
    Lines, LaunchAcceptedTest,
    testing::Values(AcceptedCase{"Plain", {out(record() + "\n")}, std::nullopt},
                    AcceptedCase{"CrLfAndLeadingSpaces", {out("  \t" + record() + "\r\n")}, std::nullopt},
                    AcceptedCase{"ArrayForm", {out(R"([1,"@INSTANCE@","http://127.0.0.1:@PORT@"])" "\n")},
                                 std::nullopt},
                    AcceptedCase{"Exactly4096Bytes", {out_padded(4096, record() + "\n")}, std::nullopt},
                    AcceptedCase{"NoFeedThenEndOfOutput", {out(record()), verb("close-out")}, ""},
                    AcceptedCase{"RequestInTheSameWrite", {out(record() + "\n" + kRequest + "\n")}, kRequest + "\n"}),
    [](const testing::TestParamInfo<AcceptedCase>& info) { return std::string(info.param.name); });

// Standard error is read up to its limit and then closed, also while the
// host runs on: a host that writes more sees its writes fail.
TEST_F(LaunchTest, StandardErrorIsClosedAfterItsLimit) {
  ASSERT_TRUE(payload_.ports_ok());
  payload_.lay_out_runtime(Runtime::ScriptedHost);
  // The record comes after the step that fills standard error, so the launch must drain and close
  // that stream while it is still waiting for the readiness line.
  payload_.lay_out_script(Script::Steps, {verb("err-until-broken"), out(record() + "\n")});
  const auto handle = launch_host(payload_.dir(), payload_.state());
  ASSERT_TRUE(handle) << handle.error();
  const auto broken = payload_.notes("stderr-broken");
  ASSERT_EQ(broken.size(), 1u);
  // This is a lower bound only, because a pipe can take in bytes that the reader never fetches
  // before it closes its end.
  EXPECT_GE(std::stoul(broken[0]), kStderrLimit);
}

// launch_probe's lines, each "label value".
std::map<std::string, std::string> probe_lines(const std::string& output) {
  std::map<std::string, std::string> lines;
  std::istringstream text(output);
  for (std::string line; std::getline(text, line);) {
    const std::size_t space = line.find(' ');
    // A line without a space becomes a label with an empty value, since substr with npos takes the
    // whole line. If a label is repeated, the last value wins.
    lines[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return lines;
}

// The launch runs in a helper whose environment the test sets, so that the
// variables the host must not see can be given to the shell.
TEST_F(LaunchTest, HostGetsItsCommandAndEnvironment) {
  ASSERT_TRUE(payload_.ports_ok());
  payload_.lay_out_runtime(Runtime::ScriptedHost);
  payload_.lay_out_script(Script::Steps, {verb("env"), out(record() + "\n")});
  // Neither parent exists yet, so the permission check at the end covers every level the launch
  // has to make.
  const fs::path state = payload_.temp() / "new/parents/state";
  // The given variables are of three kinds: ones the launch must drop, ones it must overwrite,
  // which therefore start with stale values, and one it must pass on unchanged.
  const ProgramResult run = run_program(
      {.argv = {helper("launch_probe"), payload_.dir().string(), state.string()},
       .environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "NODE_OPTIONS=--require=/nowhere.js",
                                               "NODE_PATH=/nowhere", "QUENVAR_NATIVE_INSTANCE=stale",
                                               "QUENVAR_NATIVE_OWNER_PID=1", "QUENVAR_NATIVE_CLAUDE_SUPERVISOR=/stale",
                                               "QUENVAR_TEST_KEPT=kept value"}},
      30s);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto probe = probe_lines(run.out);
  ASSERT_EQ(probe["origin"], payload_.origin()) << run.out;
  const std::string probe_pid = probe["pid"];

  std::vector<std::string> args;
  // Arguments and environment entries are noted in hex, so one that holds a line feed still fits
  // on one line of the notes.
  for (const std::string& arg : payload_.notes("arg")) args.push_back(unhex(arg));
  EXPECT_EQ(args, (std::vector<std::string>{payload_.script().string(), state.string(), "--installed-assets"}));

  std::map<std::string, std::string> env;
  for (const std::string& entry : payload_.notes("env")) {
    const std::string text = unhex(entry);
    // Splits at the first equals sign, so a value may contain more of them:
    // NODE_OPTIONS=--require=/nowhere.js would give the key NODE_OPTIONS and the value
    // --require=/nowhere.js.
    env[text.substr(0, text.find('='))] = text.substr(text.find('=') + 1);
  }
  // The identifier must carry the pid of the probe, which is the launching process, and a time
  // that is neither zero nor padded with zeros.
  EXPECT_TRUE(std::regex_match(env["QUENVAR_NATIVE_INSTANCE"], std::regex("dev07e-" + probe_pid + "-[1-9][0-9]*")))
      << env["QUENVAR_NATIVE_INSTANCE"];
  EXPECT_EQ(env["QUENVAR_NATIVE_OWNER_PID"], probe_pid);
  // The expected path has its links resolved, so the test also holds when the build folder is
  // reached through a symbolic link.
  EXPECT_EQ(env["QUENVAR_NATIVE_CLAUDE_SUPERVISOR"], fs::canonical(helper("launch_probe")).string());
  EXPECT_EQ(env["QUENVAR_TEST_KEPT"], "kept value");
  // Indexing a map adds a missing key, so these two names must be asked for with contains and not
  // read with brackets first.
  EXPECT_FALSE(env.contains("NODE_OPTIONS"));
  EXPECT_FALSE(env.contains("NODE_PATH"));

  for (const fs::path& made : {payload_.temp() / "new", payload_.temp() / "new/parents", state}) {
    // Compares the whole mode, so any right for the group or others on any new level fails, as
    // does a missing right for the owner.
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all) << made;
  }
}

// The real peer: the reference host, run by the system's Node.
TEST_F(LaunchTest, ReferenceHostIsLaunchedAndShutDown) {
  payload_.lay_out_runtime_link(NODE_EXE);
  // SOURCE_DIR must be a string literal set by the build, because it is joined to the path by
  // literal concatenation.
  fs::create_symlink(SOURCE_DIR "/host/native-shell-host.mjs", payload_.script());
  // Lies outside the payload and is read only after the probe has ended, when the shutdown entry
  // must already be there.
  const fs::path events = payload_.temp() / "events.log";
  const ProgramResult run = run_program(
      {.argv = {helper("launch_probe"), payload_.dir().string(), payload_.state().string()},
       .environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "QUENVAR_NATIVE_HOST_EVENT_LOG=" + events.string()}},
      30s);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto probe = probe_lines(run.out);
  ASSERT_TRUE(probe["origin"].starts_with(kHostOriginPrefix)) << run.out;
  EXPECT_EQ(probe["confirmed"], "yes");
  // The handle's origin is the one the host announced.
  EXPECT_TRUE(read_file(events).starts_with("ready " + probe["origin"] + "\nshutdown\n")) << read_file(events);
}

TEST(HostInstanceIdentifierTest, NamesTheProcessAndTheTime) {
  using std::chrono::system_clock;
  // The conversion to the clock's own time point is implicit, so it compiles only where the system
  // clock counts in nanoseconds or finer, as in libstdc++.
  const auto at = [](long long ns) { return system_clock::time_point(std::chrono::nanoseconds(ns)); };
  EXPECT_EQ(host_instance_identifier(4242, at(1'700'000'000'123'456'789)), "dev07e-4242-1700000000123456789");
  EXPECT_EQ(host_instance_identifier(7, at(1)), "dev07e-7-1");
  EXPECT_EQ(host_instance_identifier(7, at(0)), "dev07e-7-0");
  // A time before 1970 is held at zero, so five seconds before the epoch gives the same identifier
  // as the epoch itself and no second minus sign.
  EXPECT_EQ(host_instance_identifier(7, at(-5'000'000'000)), "dev07e-7-0");
}

}  // namespace

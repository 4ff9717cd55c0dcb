// Processes started for real: the command line's quoting, the environment
// block, piped and inherited streams, exit codes and the forced stop.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/win32/wide_text.h"
#include "support/win32_test_support.h"

namespace {

using namespace std::chrono_literals;
using platform::ProcessCommand;
using platform::StandardStreams;

// An empty environment means no changes to the caller's variables, not an empty block. Tests
// adjust the returned command where they need something else.
ProcessCommand target(std::vector<std::string> arguments, StandardStreams streams = StandardStreams::Inherit) {
  return ProcessCommand{.program = helper_exe("win32_target"),
                        .arguments = std::move(arguments),
                        .environment = {},
                        .streams = streams,
                        .contained = false};
}

// Returns a number, so it records failures with ADD_FAILURE and EXPECT, since ASSERT needs a void
// function. The -1 is also a real exit code (0xFFFFFFFF); the recorded failure is what tells the
// two apart.
int run_to_end(const ProcessCommand& command) {
  auto child = platform::start_process(command);
  if (!child) {
    ADD_FAILURE() << "start failed: " << child.error().message();
    return -1;
  }
  const auto code = child->wait();
  EXPECT_TRUE(code.has_value());
  return code.value_or(-1);
}

// What the target's "args" mode writes for one argument.
std::string hex_units(const std::string& argument) {
  std::string line;
  char unit[8];
  // Comparing UTF-16 units in hex keeps characters visible that a console or text file might
  // change: "a" gives "0061 " and an empty argument gives a bare line break.
  for (const wchar_t c : platform::win32::widen(argument)) {
    std::snprintf(unit, sizeof unit, "%04x ", static_cast<unsigned>(c));
    line += unit;
  }
  return line + "\n";
}

TEST(Win32Process, EveryArgumentArrivesUnchanged) {
  // Chosen for the rules by which Windows programs split a command line: an empty argument needs
  // quotes, and backslashes are doubled only before a quote. The one that ends in a backslash
  // contains spaces, so it is quoted, and its last backslash must not escape the closing quote.
  const std::vector<std::string> arguments = {
      "plain",  "",          "two words",  "\"quoted\"", "ends in a backslash\\",       "\\\\server\\share\\",
      "a\\\"b", "tab\there", "a\\\\\"b\\", "ação",       "\xED\xA0\x80 lone surrogate", "*?<>|",
  };
  const TempDir temp;
  // The mode and the output file come first; the target writes down only what follows them.
  std::vector<std::string> command = {"args", (temp / "args.txt").string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ASSERT_EQ(run_to_end(target(command)), 0);
  std::string expected;
  for (const std::string& argument : arguments) expected += hex_units(argument);
  EXPECT_EQ(read_file(temp / "args.txt"), expected);
}

TEST(Win32Process, EnvironmentChangesApplyOverTheCallersWithoutRegardToCase) {
  ::SetEnvironmentVariableW(L"QUENVAR_TEST_INHERITED", L"from the caller");
  ::SetEnvironmentVariableW(L"QUENVAR_TEST_REMOVED", L"present");
  ::SetEnvironmentVariableW(L"QUENVAR_TEST_REPLACED", L"old");
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"QUENVAR_TEST_INHERITED", "from the caller"},
      {"QUENVAR_TEST_REMOVED", "<unset>"},
      {"QUENVAR_TEST_REPLACED", "new: ação"},
      {"QUENVAR_TEST_ADDED", "added"},
  };
  const TempDir temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessCommand command = target({"env", c.name, (temp / "value.txt").string()});
    // The first two names differ in case from the variables set above and must still hit them, as
    // Windows ignores case in variable names. The nullopt removes a variable, which an empty text
    // would not express.
    command.environment = {{"quenvar_test_removed", std::nullopt},
                           {"Quenvar_Test_Replaced", "new: ação"},
                           {"QUENVAR_TEST_ADDED", "added"}};
    ASSERT_EQ(run_to_end(command), 0);
    EXPECT_EQ(read_file(temp / "value.txt"), c.expected);
  }
  // A null value deletes the variable, so that later tests in this process do not pass it on to
  // their children.
  for (const wchar_t* name : {L"QUENVAR_TEST_INHERITED", L"QUENVAR_TEST_REMOVED", L"QUENVAR_TEST_REPLACED"}) {
    ::SetEnvironmentVariableW(name, nullptr);
  }
}

TEST(Win32Process, ExitCodesKeepAll32Bits) {
  struct Case {
    const char* written;
    int expected;
  };
  // Windows exit codes are unsigned 32-bit numbers and arrive here as an int with the same bits:
  // 0xC0000005 becomes -1073741819. Nothing may be cut to 8 bits or taken for an error.
  for (const Case& c : {Case{"0", 0}, Case{"7", 7}, Case{"120", 120}, Case{"0x80000000", INT32_MIN},
                        Case{"0xC0000005", static_cast<int>(0xC0000005u)}, Case{"0xFFFFFFFF", -1}}) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(run_to_end(target({"exit", c.written})), c.expected);
  }
}

TEST(Win32Process, PipedStreamsCarryInputOutputAndError) {
  auto child = platform::start_process(target({"cat"}, StandardStreams::Pipes));
  ASSERT_TRUE(child.has_value()) << child.error().message();
  platform::Pipe input = child->take_stdin();
  platform::Pipe output = child->take_stdout();
  ASSERT_TRUE(input.valid() && output.valid());
  // A text this short can be written whole before anything is read. With a long one, both sides
  // could end up waiting on full pipes.
  ASSERT_TRUE(input.write_all("one line\nand more", std::chrono::steady_clock::now() + 5s).has_value());
  // The target copies until its input ends, so without this the read loop below would never see
  // the end of the output.
  input.close();  // the end of the child's input
  std::string echoed;
  char buffer[64];
  // A read may return any part of the text, so the pieces are collected until a read of 0 bytes
  // marks the end.
  for (;;) {
    const auto got = output.read(buffer);
    ASSERT_TRUE(got.has_value());
    if (*got == 0) break;
    echoed.append(buffer, *got);
  }
  EXPECT_EQ(echoed, "one line\nand more");
  EXPECT_EQ(child->wait(), 0);

  auto speaker = platform::start_process(target({"stderr", "to the error stream"}, StandardStreams::Pipes));
  ASSERT_TRUE(speaker.has_value());
  platform::Pipe error = speaker->take_stderr();
  std::string said;
  for (auto got = error.read(buffer); got && *got > 0; got = error.read(buffer)) said.append(buffer, *got);
  EXPECT_EQ(said, "to the error stream");
  EXPECT_EQ(speaker->wait(), 0);
}

TEST(Win32Process, WriteToAChildThatDoesNotReadTimesOut) {
  auto child = platform::start_process(target({"sleep", "20000"}, StandardStreams::Pipes));
  ASSERT_TRUE(child.has_value());
  platform::Pipe input = child->take_stdin();
  // 4 << 20 is 4,194,304 bytes, far more than the pipe takes in while nobody reads, so the write
  // cannot finish.
  const std::string much(4 << 20, 'x');
  const auto started = std::chrono::steady_clock::now();
  const auto written = input.write_all(much, started + 300ms);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), std::errc::timed_out);
  // The lower bound shows that the deadline was waited out. The upper one lies well below the
  // child's 20 s sleep, so it was not the child's end that released the write.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
  EXPECT_TRUE(child->kill().has_value());
  EXPECT_EQ(child->wait(), 1);
}

TEST(Win32Process, WriteToAChildThatHasEndedIsABrokenPipe) {
  auto child = platform::start_process(target({"exit", "0"}, StandardStreams::Pipes));
  ASSERT_TRUE(child.has_value());
  platform::Pipe input = child->take_stdin();
  ASSERT_EQ(child->wait(), 0);
  // Wine signals a process's end up to a second before it closes the
  // process's handles, so the first writes may still find a reader there.
  std::expected<void, std::error_code> written;
  // A default-constructed expected holds success, so the loop runs at least once. It stops at the
  // first failed write, or after 5 s, when the assertion below fails.
  for (const auto deadline = std::chrono::steady_clock::now() + 5s;
       written && std::chrono::steady_clock::now() < deadline;) {
    written = input.write_all("too late\n", std::chrono::steady_clock::now() + 1s);
    if (written) std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), std::errc::broken_pipe);
}

TEST(Win32Process, RunningChildIsStoppedAndItsCodeKept) {
  auto child = platform::start_process(target({"sleep", "60000"}));
  ASSERT_TRUE(child.has_value());
  // Two layers: the outer one says whether the question could be asked, the inner one is empty
  // while the child runs.
  const auto running = child->try_wait();
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(child->kill().has_value());
  EXPECT_EQ(child->wait(), 1);
  // The code can still be asked for after wait() has returned it. A failed query is folded into
  // nullopt, which does not equal 1 either.
  EXPECT_EQ(child->try_wait().value_or(std::nullopt), std::optional<int>(1));
  EXPECT_TRUE(child->kill().has_value());  // ended already: no error
}

// The error must come from start_process itself and not later as an exit code.
TEST(Win32Process, MissingProgramFailsTheStart) {
  const TempDir temp;
  ProcessCommand command = target({});
  command.program = temp / "missing.exe";
  EXPECT_FALSE(platform::start_process(command).has_value());
}

}  // namespace

/*
 * Starts helper programs through the platform layer and checks what the child receives, how its
 * end is reported, how its pipes behave and which error a failed start gives. Each suite runs with
 * contained both false and true. probe_child prints lines about itself that read_probe sorts into
 * a Probe, while tree_child does what its first argument says. Each fixture demands in TearDown
 * that no unreaped child is left; the handles local to a test body are already destroyed by then,
 * so a start that leaves a process behind fails its own test.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_output.h"
#include "support/files.h"
#include "support/hex.h"
#include "support/ignore_sigpipe.h"
#include "support/process_watch.h"
#include "support/scoped_child.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::ProcessCommand;
using platform::StandardStreams;

std::string start_name(const testing::TestParamInfo<bool>& info) { return info.param ? "contained" : "plain"; }

// What probe_child reports about itself.
struct Probe {
  // In the order printed and with duplicates, because the order of arguments is part of what is
  // checked.
  std::vector<std::string> args;  // hex
  // Each entry is a whole NAME=value string encoded as one; the order of the environment does not
  // matter, hence a set.
  std::set<std::string> env;      // hex
  std::set<int> fds;
  std::string blocked, ignored;   // signal masks
};

// Reads until next gives no line, and drops lines with none of the known prefixes.
Probe read_probe(LineReader& output) {
  Probe probe;
  while (auto line = output.next(10s)) {
    // A line that is just the prefix still adds an empty entry, so empty arguments keep their
    // place in the list.
    if (line->starts_with("arg ")) probe.args.push_back(line->substr(4));
    if (line->starts_with("env ")) probe.env.insert(line->substr(4));
    if (line->starts_with("fd ")) probe.fds.insert(std::stoi(line->substr(3)));
    // Only the 7 characters of the label are cut off. The tab after it stays in the value, and the
    // expected masks in the signal test start with that tab.
    if (line->starts_with("SigBlk:")) probe.blocked = line->substr(7);
    if (line->starts_with("SigIgn:")) probe.ignored = line->substr(7);
  }
  return probe;
}

// Every started process has been reaped by the end of the test.
class StartTest : public testing::TestWithParam<bool> {
 protected:
  void TearDown() override { EXPECT_FALSE(has_unreaped_children()); }

  ProcessCommand command(const std::string& program, std::vector<std::string> arguments = {}) const {
    return ProcessCommand{helper(program), std::move(arguments), {}, StandardStreams::Pipes, GetParam()};
  }

  // Reads the output to its end before waiting, because a child blocked on a full pipe would never
  // exit. A failed start gives an empty Probe, on which at least one comparison in each caller
  // fails.
  Probe run_probe(ProcessCommand probe_command) {
    auto child = start_child(probe_command);
    if (!child) return {};
    LineReader output((*child)->take_stdout());
    Probe probe = read_probe(output);
    EXPECT_EQ((*child)->wait(), 0);
    return probe;
  }
};

TEST_P(StartTest, ArgumentsAndEnvironmentReachTheChildExactly) {
  ::setenv("QUENVAR_TEST_INHERITED", "inherited", 1);
  ::setenv("QUENVAR_TEST_OVERRIDDEN", "old", 1);
  ::setenv("QUENVAR_TEST_REMOVED", "gone", 1);
  // The bytes ff fe c0 are not valid UTF-8, so any text conversion on the way would change them.
  // The others would suffer from splitting, quoting or dropping of empty strings.
  const std::vector<std::string> arguments{"",      " ",    "two words", "\"quoted\"", "'single' \\",
                                           "\xff\xfe\xc0", "tab\tand\nnewline", "--flag=value"};
  ProcessCommand probe_command = command("probe_child", arguments);
  // A value replaces or adds a variable and nullopt removes an inherited one. The added value
  // holds an "=" of its own: only the first "=" of an entry ends the name.
  probe_command.environment = {{"QUENVAR_TEST_OVERRIDDEN", "new"},
                               {"QUENVAR_TEST_REMOVED", std::nullopt},
                               {"QUENVAR_TEST_ADDED", "a=b \xff"}};
  const Probe probe = run_probe(probe_command);
  ::unsetenv("QUENVAR_TEST_INHERITED");
  ::unsetenv("QUENVAR_TEST_OVERRIDDEN");
  ::unsetenv("QUENVAR_TEST_REMOVED");

  std::vector<std::string> expected_args;
  for (const std::string& argument : arguments) expected_args.push_back(hex(argument));
  EXPECT_EQ(probe.args, expected_args);
  EXPECT_TRUE(probe.env.contains(hex("QUENVAR_TEST_INHERITED=inherited")));
  EXPECT_TRUE(probe.env.contains(hex("QUENVAR_TEST_OVERRIDDEN=new")));
  EXPECT_FALSE(probe.env.contains(hex("QUENVAR_TEST_OVERRIDDEN=old")));
  EXPECT_TRUE(probe.env.contains(hex("QUENVAR_TEST_ADDED=a=b \xff")));
  // The hex of the name with its "=" is a prefix of the entry whatever the value, so this also
  // catches a variable that was emptied instead of removed.
  for (const std::string& entry : probe.env) EXPECT_FALSE(entry.starts_with(hex("QUENVAR_TEST_REMOVED=")));
}

TEST_P(StartTest, SignalsAreDefaultAndUnblockedInTheChild) {
  // This process ignores SIGPIPE; this thread also blocks SIGUSR2.
  sigset_t usr2, previous;
  // sigaddset needs an initialised set; without this line the mask would hold whatever was in
  // memory.
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  ::pthread_sigmask(SIG_BLOCK, &usr2, &previous);
  // A child takes over the signal mask of the thread that starts it and keeps ignored signals
  // across exec, so both would show here unless the start resets them. The caller's mask is
  // restored only after the start.
  const Probe probe = run_probe(command("probe_child"));
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Sixteen hex digits are a 64-bit mask with one bit per signal, signal n at bit n-1. An ignored
  // SIGPIPE (13) would give 1000 at the end, a blocked SIGUSR2 (12) would give 800.
  EXPECT_EQ(probe.ignored, "\t0000000000000000");
  EXPECT_EQ(probe.blocked, "\t0000000000000000");
}

// Another thread keeps opening descriptors without close-on-exec while the
// starts run: the child still has its three streams and nothing else.
TEST_P(StartTest, ChildHoldsOnlyItsThreeStreams) {
  std::atomic<bool> stop = false;
  std::thread opener([&] {
    while (!stop) {
      // Without O_CLOEXEC a descriptor that is open at the moment of a start can be copied into
      // the child and survive its exec.
      const int fd = ::open("/dev/null", O_RDONLY);
      std::this_thread::yield();
      ::close(fd);
    }
  });
  // Ten starts give the race several chances. EXPECT is used so that a failure still reaches the
  // join below; destroying a joinable std::thread ends the whole program.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(run_probe(command("probe_child")).fds, (std::set<int>{0, 1, 2}));
  stop = true;
  opener.join();
}

TEST_P(StartTest, InheritedStreamsAreTheCallersOwn) {
  auto pipe = platform::make_pipe();
  ASSERT_TRUE(pipe);
  ProcessCommand probe_command = command("probe_child");
  probe_command.streams = StandardStreams::Inherit;
  // Inherit hands on the caller's own descriptors, so descriptor 1 points at the pipe just for the
  // start and is put back before anything is asserted.
  const int saved_stdout = ::dup(1);
  ::dup2(pipe->write.native(), 1);
  auto child = start_child(probe_command);
  ::dup2(saved_stdout, 1);
  ::close(saved_stdout);
  // This process must give up its write end, or the reader would see no end of output after the
  // child has gone.
  pipe->write.close();
  ASSERT_TRUE(child);
  // There is no pipe to hand out when the streams are inherited.
  EXPECT_FALSE((*child)->take_stdout().valid());
  LineReader output(std::move(pipe->read));
  EXPECT_EQ(read_probe(output).fds, (std::set<int>{0, 1, 2}));
  EXPECT_EQ((*child)->wait(), 0);
}

struct StatusCase {
  const char* name;
  std::vector<std::string> arguments;
  int code;
  // The child does not end by itself; the test has to kill it.
  bool killed;
};

void PrintTo(const StatusCase& status, std::ostream* out) { *out << status.name; }

class ExitStatusTest : public testing::TestWithParam<std::tuple<bool, StatusCase>> {
 protected:
  void TearDown() override { EXPECT_FALSE(has_unreaped_children()); }
};

TEST_P(ExitStatusTest, EveryQueryAfterTheEndGivesTheSameCode) {
  const auto& [contained, status] = GetParam();
  auto child = start_child({helper("tree_child"), status.arguments, {}, StandardStreams::Pipes, contained});
  ASSERT_TRUE(child);
  // The announcement shows that the child is up before it is queried and killed.
  if (status.killed) {
    LineReader output((*child)->take_stdout());
    ASSERT_TRUE(read_announcements(output, 10s));
    // Two layers: the outer result tells whether the query worked, the inner optional is empty
    // while the child still runs.
    const auto running = (*child)->try_wait();
    ASSERT_TRUE(running);
    EXPECT_EQ(*running, std::nullopt);
    ASSERT_TRUE((*child)->kill());
  }
  // A death by signal is reported as 128 plus its number: SIGKILL is 9, hence 137. A process can
  // be reaped only once, yet the queries after this one must still give the same code.
  EXPECT_EQ((*child)->wait(), status.code);
  const auto ended = (*child)->try_wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, status.code);
  EXPECT_EQ((*child)->wait(), status.code);
  EXPECT_TRUE((*child)->kill());  // already ended: no error
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitStatusTest,
                         testing::Combine(testing::Bool(),
                                          testing::Values(StatusCase{"zero", {"exit", "0"}, 0, false},
                                                          StatusCase{"three", {"exit", "3"}, 3, false},
                                                          StatusCase{"max", {"exit", "255"}, 255, false},
                                                          StatusCase{"killed", {"sleep"}, 137, true})),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, for example
                           // "contained_killed".
                           return std::string(std::get<0>(info.param) ? "contained_" : "plain_") +
                                  std::get<1>(info.param).name;
                         });

struct FailureCase {
  const char* name;
  std::errc error;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class StartFailureTest : public testing::TestWithParam<std::tuple<bool, FailureCase>> {
 protected:
  void TearDown() override { EXPECT_FALSE(has_unreaped_children()); }

  // The program of each case, made in a fresh directory.
  ProcessCommand command_for(const std::string& name) {
    // The case "missing" matches none of the branches below, so nothing is created at this path.
    ProcessCommand command{dir_ / "program", {}, {}, StandardStreams::Pipes, std::get<0>(GetParam())};
    if (name == "no_exec_bit") write_file(command.program, "#!/bin/sh\nexit 0\n", std::filesystem::perms(0644));
    if (name == "not_executable_format") {
      write_file(command.program, "neither ELF nor script\n", std::filesystem::perms(0755));
    }
    if (name == "directory") std::filesystem::create_directory(command.program);
    if (name == "relative") command.program = "tree_child";
    // The length 3 is needed: built from the literal alone, the string would stop at the NUL. An
    // exec takes C strings and would likewise pass just "a".
    if (name == "nul_in_argument") command = {helper("tree_child"), {std::string("a\0b", 3)}, {}, {}, command.contained};
    // Joined with its value this would read A=B=c, which is variable A with the value "B=c".
    if (name == "bad_variable_name") command = {helper("tree_child"), {}, {{"A=B", "c"}}, {}, command.contained};
    return command;
  }

 private:
  TempDir dir_;
};

// An error met at the exec has to come back as the result of the start, not as a child that ends
// early. TearDown then checks that the failed attempt left no process.
TEST_P(StartFailureTest, FailsTheStartItself) {
  const FailureCase& failure = std::get<1>(GetParam());
  auto child = platform::start_process(command_for(failure.name));
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), failure.error) << child.error().message();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailureTest,
    testing::Combine(testing::Bool(),
                     testing::Values(FailureCase{"missing", std::errc::no_such_file_or_directory},
                                     FailureCase{"no_exec_bit", std::errc::permission_denied},
                                     FailureCase{"not_executable_format", std::errc::executable_format_error},
                                     FailureCase{"directory", std::errc::permission_denied},
                                     FailureCase{"relative", std::errc::invalid_argument},
                                     FailureCase{"nul_in_argument", std::errc::invalid_argument},
                                     FailureCase{"bad_variable_name", std::errc::invalid_argument})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) ? "contained_" : "plain_") + std::get<1>(info.param).name;
    });

TEST_P(StartTest, WritesToAnEndedChildFailWithBrokenPipe) {
  auto child = start_child(command("tree_child", {"exit", "0"}));
  ASSERT_TRUE(child);
  // Taken before the wait, so the write end belongs to the test when the child is gone. With
  // SIGPIPE ignored, the write returns an error instead of ending this process.
  platform::Pipe input = (*child)->take_stdin();
  ASSERT_EQ((*child)->wait(), 0);
  const auto written = input.write_all("data\n", std::chrono::steady_clock::now() + 2s);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::broken_pipe);
}

TEST_P(StartTest, WritesToAChildThatDoesNotReadEndAtTheDeadline) {
  auto child = start_child(command("tree_child", {"sleep"}));
  ASSERT_TRUE(child);
  platform::Pipe input = (*child)->take_stdin();
  const auto start = std::chrono::steady_clock::now();
  // 1 MiB is more than the 64 KiB a Linux pipe holds by default, so the write must stall on a
  // child that never reads. The 2 s below leave slack over the 200 ms deadline for a busy machine.
  const auto written = input.write_all(std::string(1 << 20, 'x'), start + 200ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::timed_out);
  EXPECT_LT(took, 2s);
  ASSERT_TRUE((*child)->kill());
  EXPECT_EQ((*child)->wait(), 137);
}

TEST_P(StartTest, OutputEndsWhenTheChildExits) {
  // A contained child's job stays alive inside the handle meanwhile.
  auto child = start_child(command("tree_child", {"exit", "0"}));
  ASSERT_TRUE(child);
  LineReader output((*child)->take_stdout());
  LineReader errors((*child)->take_stderr());
  EXPECT_TRUE(output.ends_within(5s));
  EXPECT_TRUE(errors.ends_within(5s));
  EXPECT_EQ((*child)->wait(), 0);
}

// The other kind of start runs on another thread the whole time: no copy of
// a descriptor that it makes keeps this child's input open.
TEST_P(StartTest, EndOfInputReachesTheChildWhileOtherStartsRun) {
  std::vector<ScopedChild> others;  // outlives the thread that fills it
  // On every way out of the test, a failed ASSERT included, the jthread is destroyed first: it
  // requests the stop and joins. Until then only this thread touches the vector, so no lock is
  // needed.
  std::jthread other_starts([&](std::stop_token stop) {
    // The cap of 50 bounds the number of sleeping processes alive at once.
    while (!stop.stop_requested() && others.size() < 50) {
      if (auto other = start_child({helper("tree_child"), {"sleep"}, {}, StandardStreams::Pipes, !GetParam()})) {
        others.push_back(std::move(*other));
      }
    }
  });
  for (int i = 0; i < 10; ++i) {
    auto child = start_child(command("tree_child", {"echo-stdin"}));
    ASSERT_TRUE(child);
    LineReader output((*child)->take_stdout());
    (*child)->take_stdin().close();
    // The other children sleep on, so a copy of this write end in any of them would hold the input
    // open and "eof" would not come within 5 s.
    EXPECT_EQ(output.next(5s), "eof");
    EXPECT_EQ((*child)->wait(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, StartTest, testing::Bool(), start_name);

}  // namespace

/*
 * Starts real process trees through a helper and checks that a job counts its processes and ends
 * the whole tree, by terminate, by release, by a signal to its keeper or by the death of its
 * owner. Most tests go through start_tree, which launches a contained child, reads the pids that
 * the tree prints, hands them to a ProcessWatch and then takes the job. The test ends the tree in
 * one way and asks the job's count, the watch and the child's exit code whether that worked. After
 * the test's locals are gone, the fixture checks that no unreaped child is left.
 */
#include "platform/owned_job.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "support/child_output.h"
#include "support/process_scan.h"
#include "support/process_watch.h"
#include "support/scoped_child.h"

namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::OwnedJob;
using platform::StandardStreams;

// Limit for an end that may still be in progress. A release is checked with 0ms instead, because
// the tree must be gone when it returns.
constexpr auto kBound = 5s;

// A contained tree_child with its job, and the pids that its tree announced.
struct Tree {
  // Members are destroyed in reverse order, so a test that returns early releases the job before
  // the child handle goes.
  ChildProcess child;
  // Optional so that a test can release the job at a chosen moment with reset() and still wait for
  // the child afterwards.
  std::optional<OwnedJob> job;
  std::vector<int> pids;
};

// Returns nullopt after recording the failure, so callers must assert on the result before using
// it. ADD_FAILURE is used because the ASSERT macros only work in functions that return void.
std::optional<Tree> start_tree(const std::string& mode, ProcessWatch& watch, std::vector<std::string> arguments = {}) {
  // The mode goes first: "chain" with {"300"} starts the helper with the arguments chain and 300.
  arguments.insert(arguments.begin(), mode);
  auto child = platform::start_process({helper("tree_child"), arguments, {}, StandardStreams::Pipes, true});
  if (!child) {
    ADD_FAILURE() << child.error().message();
    return std::nullopt;
  }
  LineReader output(child->take_stdout());
  // Waiting for the pids first means the tree stands before the job is taken, so tests can expect
  // an exact count at once.
  auto announced = read_announcements(output, 30s);
  if (!announced) {
    ADD_FAILURE() << "the tree did not announce itself";
    return std::nullopt;
  }
  watch.track((*announced)["pid"]);
  auto job = platform::contain_in_job(*child);
  if (!job) {
    ADD_FAILURE() << job.error();
    return std::nullopt;
  }
  return Tree{std::move(*child), std::move(*job), (*announced)["pid"]};
}

// A failed query is recorded as a test failure and gives nullopt, which equals no number, so
// count_reaches goes on polling after it.
std::optional<std::uint32_t> count(const OwnedJob& job) {
  const auto active = platform::job_active_processes(job);
  EXPECT_TRUE(active) << active.error().message();
  return active ? std::optional(*active) : std::nullopt;
}

// The count is read before the clock, so there is at least one query even when the timeout is
// zero.
bool count_reaches(const OwnedJob& job, std::uint32_t expected, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (count(job) != expected) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Waits for the exit without blocking for good. Both a failed wait and a timeout give nullopt, so
// a comparison with an expected code fails in either case.
std::optional<int> exit_code_within(ChildProcess& child, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto code = child.try_wait();
    // Two layers: the outer one is empty when the wait failed, the inner one while the child still
    // runs. Only the second case goes round the loop again.
    if (!code || *code) return code ? **code : std::optional<int>();
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

class JobTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_FALSE(has_unreaped_children()); }
  ProcessWatch watch_;
};

struct TreeCase {
  const char* mode;
  // Active processes once the tree stands, with the child included and the keeper left out: a
  // child with one descendant counts 2.
  std::uint32_t processes;
};

void PrintTo(const TreeCase& tree, std::ostream* out) { *out << tree.mode; }

enum class Ending { terminate, release };

void PrintTo(Ending ending, std::ostream* out) { *out << (ending == Ending::terminate ? "terminate" : "release"); }

class TreeTest : public JobTest, public testing::WithParamInterface<std::tuple<TreeCase, Ending>> {};

// Every kind of descendant is counted, and both ways of ending the job end
// all of them.
TEST_P(TreeTest, IsCountedAndEndedWhole) {
  const auto& [tree_case, ending] = GetParam();
  auto tree = start_tree(tree_case.mode, watch_);
  ASSERT_TRUE(tree);
  EXPECT_EQ(count(*tree->job), tree_case.processes);

  if (ending == Ending::terminate) {
    ASSERT_TRUE(platform::terminate_job(*tree->job));
    // Asked once, without polling: the count must already be zero when terminate_job returns.
    EXPECT_EQ(count(*tree->job), 0u) << "the terminate answered before the tree had ended";
    EXPECT_TRUE(watch_.all_ended_within(kBound));
  } else {
    tree->job.reset();
    EXPECT_TRUE(watch_.all_ended_within(0ms)) << "the release returned before the tree was gone";
  }
  // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137. SIGKILL cannot be
  // ignored, so "ignore-signals" gives the same code.
  EXPECT_EQ(tree->child.wait(), 128 + SIGKILL);
}

// Five trees times two endings give ten tests.
INSTANTIATE_TEST_SUITE_P(Trees, TreeTest,
                         testing::Combine(testing::Values(TreeCase{"grandchild", 2}, TreeCase{"daemon", 2},
                                                          TreeCase{"ignore-signals", 2}, TreeCase{"thread-exit", 1},
                                                          TreeCase{"odd-name", 2}),
                                          testing::Values(Ending::terminate, Ending::release)),
                         [](const auto& info) {
                           // Test names may not contain a dash: "ignore-signals" with terminate
                           // becomes ignoresignals_terminated.
                           std::string name = std::get<0>(info.param).mode;
                           std::erase(name, '-');
                           return name + (std::get<1>(info.param) == Ending::terminate ? "_terminated" : "_released");
                         });

// Each end re-parents the next level to the keeper, so the tree dies one
// level per round, and a round is short: hundreds of rounds within the
// keeper's time limits. A deeper chain is slow to build: a fork here costs
// more the deeper the chain, and several times more under a sanitizer.
class DeepChainTest : public JobTest, public testing::WithParamInterface<Ending> {};

TEST_P(DeepChainTest, IsEndedWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer makes each fork of a deep chain too slow to build it within the test's time";
#endif
  // Must be a constant expression, or the braces in std::uint32_t{kLength} below would be a
  // narrowing error.
  constexpr int kLength = 300;
  auto tree = start_tree("chain", watch_, {std::to_string(kLength)});
  ASSERT_TRUE(tree);
  EXPECT_EQ(count(*tree->job), std::uint32_t{kLength});
  if (GetParam() == Ending::terminate) {
    ASSERT_TRUE(platform::terminate_job(*tree->job));
    // Polled, unlike in TreeTest: for a chain this deep, terminate_job may return while levels are
    // still dying.
    EXPECT_TRUE(count_reaches(*tree->job, 0, kBound));
    EXPECT_TRUE(watch_.all_ended_within(kBound));
  } else {
    tree->job.reset();
    EXPECT_TRUE(watch_.all_ended_within(0ms)) << "the release returned before the tree was gone";
  }
  EXPECT_EQ(tree->child.wait(), 128 + SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Endings, DeepChainTest, testing::Values(Ending::terminate, Ending::release),
                         [](const auto& info) { return info.param == Ending::terminate ? "terminated" : "released"; });

TEST_F(JobTest, CountIsZeroOnceEveryProcessHasExited) {
  auto tree = start_tree("short-tree", watch_);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->child.wait(), 0);
  // The child's own exit says nothing about its descendants, so the count gets time to fall. Once
  // it is zero, the watch must agree without delay.
  EXPECT_TRUE(count_reaches(*tree->job, 0, kBound));
  EXPECT_TRUE(watch_.all_ended_within(0ms));
  const auto start = std::chrono::steady_clock::now();
  tree->job.reset();  // nothing left to end
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(JobTest, KillingTheChildLeavesTheRestToTheRelease) {
  auto tree = start_tree("grandchild", watch_);
  ASSERT_TRUE(tree);
  ASSERT_TRUE(tree->child.kill());
  EXPECT_EQ(tree->child.wait(), 128 + SIGKILL);
  // Falls from 2 to 1: the killed child leaves the count, while its descendant stays in the job
  // and is ended only by the release.
  EXPECT_TRUE(count_reaches(*tree->job, 1, kBound));
  EXPECT_TRUE(watch_.running(tree->pids[1]));
  tree->job.reset();
  EXPECT_TRUE(watch_.all_ended_within(0ms));
}

TEST_F(JobTest, TwoJobsAreReleasedIndependently) {
  // A watch of its own, so that the end of the first tree can be asked for while the second still
  // runs.
  ProcessWatch first_watch;
  auto first = start_tree("grandchild", first_watch);
  auto second = start_tree("grandchild", watch_);
  ASSERT_TRUE(first && second);
  first->job.reset();
  EXPECT_TRUE(first_watch.all_ended_within(0ms));
  EXPECT_EQ(count(*second->job), 2u);
  for (const int pid : second->pids) EXPECT_TRUE(watch_.running(pid));
  second->job.reset();
  EXPECT_TRUE(watch_.all_ended_within(0ms));
  EXPECT_EQ(first->child.wait(), 128 + SIGKILL);
  EXPECT_EQ(second->child.wait(), 128 + SIGKILL);
}

TEST_F(JobTest, APlainChildCannotBeContained) {
  // The last field is false, so the child is started without containment and there is no job to
  // take.
  auto child = start_child({helper("tree_child"), {"sleep"}, {}, StandardStreams::Pipes, false});
  ASSERT_TRUE(child);
  const auto job = platform::contain_in_job(**child);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error(), "Cannot contain native host; refusing startup");
  const auto running = (*child)->try_wait();  // untouched by the attempt
  ASSERT_TRUE(running);
  EXPECT_EQ(*running, std::nullopt);
  ASSERT_TRUE((*child)->kill());
  EXPECT_EQ((*child)->wait(), 128 + SIGKILL);
}

TEST_F(JobTest, AJobIsTakenOnce) {
  auto tree = start_tree("sleep", watch_);
  ASSERT_TRUE(tree);
  const auto again = platform::contain_in_job(tree->child);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Cannot contain native host; refusing startup");
  // The refused second attempt must leave the first job working, with its one process still
  // counted.
  EXPECT_EQ(count(*tree->job), 1u);
}

// Terminate, interrupt and hang-up sent to the keeper close the job; a job
// whose keeper is gone can no longer be taken.
class KeeperSignalTest : public JobTest, public testing::WithParamInterface<int> {};

TEST_P(KeeperSignalTest, ClosesTheJob) {
  auto child = platform::start_process({helper("tree_child"), {"grandchild"}, {}, StandardStreams::Pipes, true});
  ASSERT_TRUE(child) << child.error().message();
  LineReader output(child->take_stdout());
  const auto announced = read_announcements(output, 10s);
  ASSERT_TRUE(announced);
  const std::vector<int> pids = announced->at("pid");
  // Looked up before the signal is sent: the keeper is the child's parent only as long as it
  // lives.
  const int keeper = parent_of(pids[0]);
  watch_.track(pids);
  watch_.track(keeper);
  ASSERT_EQ(::kill(keeper, GetParam()), 0);
  EXPECT_TRUE(watch_.all_ended_within(kBound));
  EXPECT_EQ(child->wait(), 128 + SIGKILL);
  // Containment was requested at the start, so the error differs from the refusal that a plain
  // child or a second attempt gets.
  const auto job = platform::contain_in_job(*child);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error(), "Cannot create owned process containment");
}

// sigabbrev_np drops the prefix, so SIGTERM names its test TERM.
INSTANTIATE_TEST_SUITE_P(Signals, KeeperSignalTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The owner of a job dies without releasing it: its tree dies too.
class OwnerDeathTest : public JobTest, public testing::WithParamInterface<std::string> {};

TEST_P(OwnerDeathTest, EndsTheTree) {
  const std::string& mode = GetParam();
  auto owner = start_child({helper("job_owner"), {helper("tree_child"), mode}, {}, StandardStreams::Pipes, false});
  ASSERT_TRUE(owner);
  LineReader output((*owner)->take_stdout());
  auto announced = read_announcements(output, 30s);
  ASSERT_TRUE(announced);
  ASSERT_EQ((*announced)["keeper"].size(), 1u);
  ASSERT_EQ((*announced)["pid"].size(), 2u);
  watch_.track((*announced)["keeper"]);
  watch_.track((*announced)["pid"]);
  // Kept apart from watch_, because in "copy-survives" mode the copy has to be alive after the
  // tree has ended.
  ProcessWatch copy_watch;
  copy_watch.track((*announced)["copy"]);

  // In "descendant-kills" mode the test sends no signal itself; the kill has to come from inside
  // the tree.
  if (mode != "descendant-kills") {
    ASSERT_TRUE((*owner)->kill());
  }
  // A bounded wait, since a kill that never comes would make a plain wait() hang.
  EXPECT_EQ(exit_code_within(**owner, kBound), 128 + SIGKILL);
  EXPECT_TRUE(watch_.all_ended_within(kBound));
  if (mode == "copy-survives") {
    EXPECT_TRUE(copy_watch.running((*announced)["copy"].at(0))) << "the copy was meant to hold the control socket";
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, OwnerDeathTest, testing::Values("test-kills", "descendant-kills", "copy-survives"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace

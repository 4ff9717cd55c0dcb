// The keeper's two ways of finding its children, each against real children:
// the fallback scan is what runs where the kernel keeps no children files.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix/keeper_parts.h"

namespace {

using platform::keeper::Keeper;
using platform::keeper::SweepResult;

enum class Sweep { listed, scanned };

void PrintTo(Sweep sweep, std::ostream* out) { *out << (sweep == Sweep::listed ? "listed" : "scanned"); }

constexpr int kChildren = 3;
constexpr unsigned kSafetySeconds = 20;

// A process standing for the keeper, with sleeping children, sweeps once; it
// exits 0 when the sweep signalled each and each then died of SIGKILL. Only
// async-signal-safe calls after the fork. Every process in it gives up after
// kSafetySeconds, so nothing can hang the test.
[[noreturn]] void keeper_stand_in(Sweep sweep) {
  ::alarm(kSafetySeconds);
  pid_t children[kChildren];
  for (pid_t& child : children) {
    child = ::fork();
    if (child < 0) ::_exit(2);
    if (child == 0) {
      ::alarm(kSafetySeconds);
      ::pause();
      ::_exit(0);
    }
  }
  Keeper keeper;
  keeper.self = ::getpid();
  const SweepResult result =
      sweep == Sweep::listed ? platform::keeper::kill_children(keeper) : platform::keeper::kill_children_by_scan(keeper);
  if (result.signalled != kChildren || result.unkillable != 0) ::_exit(3);
  for (const pid_t child : children) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) ::_exit(4);
  }
  ::_exit(0);
}

class KeeperSweep : public testing::TestWithParam<Sweep> {};

TEST_P(KeeperSweep, KillsEveryChildAndNothingElse) {
  const pid_t stand_in = ::fork();
  ASSERT_GE(stand_in, 0);
  if (stand_in == 0) keeper_stand_in(GetParam());
  int status = 0;
  ASSERT_EQ(::waitpid(stand_in, &status, 0), stand_in);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  // 3: not exactly its children were signalled; 4: one did not die of it.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, KeeperSweep, testing::Values(Sweep::listed, Sweep::scanned),
                         [](const auto& info) { return info.param == Sweep::listed ? "listed" : "scanned"; });

}  // namespace

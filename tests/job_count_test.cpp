#include "platform/posix/job_count.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// One process of a made-up /proc: its stat line's fields and, per task, the
// children that task forked.
struct FakeProcess {
  int pid;
  std::string name;
  char state;
  int parent;
  int threads;
  std::map<int, std::vector<int>> task_children;
};

// root 10 -> 11 -> 12 (forked by 11's second task 15, with a name that reads
// like stat fields), 10 -> 13 (ended), 10 -> 14 (main thread gone, others
// running); 20 is no descendant.
const std::vector<FakeProcess> kTree = {
    {10, "keeper", 'S', 1, 1, {{10, {11, 13, 14}}}},
    {11, "child", 'S', 10, 2, {{11, {}}, {15, {12}}}},
    {12, "x) S 1 (y", 'S', 11, 1, {{12, {}}}},
    {13, "ended", 'Z', 10, 1, {{13, {}}}},
    {14, "thread exit", 'Z', 10, 3, {{14, {}}}},
    {20, "other", 'R', 1, 1, {{20, {}}}},
};

enum class ChildrenFiles { present, missing, empty };

struct CountCase {
  const char* name;
  std::vector<FakeProcess> processes;
  ChildrenFiles children;
  std::uint32_t expected;
};

void PrintTo(const CountCase& count, std::ostream* out) { *out << count.name; }

void write_process(const std::filesystem::path& proc, const FakeProcess& process, ChildrenFiles children) {
  const auto dir = proc / std::to_string(process.pid);
  std::ofstream(dir.string() + ".unused");  // a non-numeric entry beside it
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "stat") << process.pid << " (" << process.name << ") " << process.state << ' '
                              << process.parent << " 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 " << process.threads
                              << " 0 100 0\n";
  for (const auto& [task, forked] : process.task_children) {
    const auto task_dir = dir / "task" / std::to_string(task);
    std::filesystem::create_directories(task_dir);
    if (children == ChildrenFiles::missing) continue;
    std::ofstream list(task_dir / "children");
    if (children == ChildrenFiles::present) {
      for (const int child : forked) list << child << ' ';
    }
  }
}

class CountTest : public testing::TestWithParam<CountCase> {};

TEST_P(CountTest, CountsLiveDescendants) {
  TempDir proc;
  for (const FakeProcess& process : GetParam().processes) write_process(proc.path(), process, GetParam().children);
  const auto count = platform::count_descendants(proc.path(), 10);
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountTest,
    testing::Values(CountCase{"children_files", kTree, ChildrenFiles::present, 3},
                    CountCase{"full_scan_where_children_files_are_missing", kTree, ChildrenFiles::missing, 3},
                    // The children files can lag behind: a zero from them is
                    // confirmed by the full scan.
                    CountCase{"zero_confirmed_by_full_scan", kTree, ChildrenFiles::empty, 3},
                    CountCase{"only_ended_processes",
                              {{10, "keeper", 'S', 1, 1, {{10, {13}}}}, {13, "ended", 'Z', 10, 1, {{13, {}}}}},
                              ChildrenFiles::present,
                              0}),
    [](const auto& info) { return std::string(info.param.name); });

// A process that ends between the open and the read of its stat file makes
// the read fail; that entry counts as gone, and nothing throws. A directory in
// place of the file fails the read the same way.
TEST(JobCountTest, StatThatCannotBeReadCountsAsGone) {
  TempDir proc;
  for (const FakeProcess& process : kTree) write_process(proc.path(), process, ChildrenFiles::missing);
  const auto stat = proc / "12" / "stat";
  std::filesystem::remove(stat);
  std::filesystem::create_directory(stat);
  const auto count = platform::count_descendants(proc.path(), 10);
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 2U);  // 11, and 14 whose main thread is gone
}

TEST(JobCountTest, UnreadableProcIsAnError) {
  TempDir dir;
  EXPECT_FALSE(platform::count_descendants(dir / "missing", 10));
}

}  // namespace

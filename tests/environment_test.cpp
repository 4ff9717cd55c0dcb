#include "platform/environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_output.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kProbe = helper("environment_probe");
constexpr std::chrono::seconds kRunLimit{30};

// The environment is read in a child of its own, so no test here changes
// the test process's environment.
TEST(Environment, ReadsVariablesAsBytes) {
  const auto run = run_program({.argv = {kProbe, "Q_EMPTY", "Q_BYTES", "Q_PLAIN", "q_plain", "Q_UNSET"},
                                .environment = std::vector<std::string>{"Q_EMPTY=", "Q_BYTES=\xFF\xFE a=b", "Q_PLAIN=x"}},
                               kRunLimit);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "set:\nset:\xFF\xFE a=b\nset:x\nunset\nunset\nexe:" + fs::canonical(kProbe).native() + "\n");
}

TEST(Environment, ExecutablePathIsTheFileRunNotTheLink) {
  TempDir dir;
  // Longer than the first buffer the link is read into.
  const fs::path copy = dir / std::string(200, 'd') / std::string(100, 'e') / "probe";
  fs::create_directories(copy.parent_path());
  fs::copy_file(kProbe, copy);
  fs::create_symlink(copy, dir / "link");
  for (const fs::path& started : {copy, dir / "link"}) {
    const auto run = run_program({.argv = {started.native()}, .environment = std::vector<std::string>{}}, kRunLimit);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "exe:" + copy.native() + "\n") << started;
  }
}

}  // namespace

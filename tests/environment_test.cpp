#include "platform/environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/captured_run.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kProbe = fs::path(TEST_HELPERS_DIR) / "environment_probe";

// The environment is read in a child of its own, so no test here changes
// the test process's environment.
TEST(Environment, ReadsVariablesAsBytes) {
  const auto run = run_captured(kProbe, {"Q_EMPTY", "Q_BYTES", "Q_PLAIN", "q_plain", "Q_UNSET"},
                                {"Q_EMPTY=", "Q_BYTES=\xFF\xFE a=b", "Q_PLAIN=x"});
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.output, "set:\nset:\xFF\xFE a=b\nset:x\nunset\nunset\nexe:" + fs::canonical(kProbe).native() + "\n");
}

TEST(Environment, ExecutablePathIsTheFileRunNotTheLink) {
  TempDir dir;
  // Longer than the first buffer the link is read into.
  const fs::path copy = dir / std::string(200, 'd') / std::string(100, 'e') / "probe";
  fs::create_directories(copy.parent_path());
  fs::copy_file(kProbe, copy);
  fs::create_symlink(copy, dir / "link");
  for (const fs::path& started : {copy, dir / "link"}) {
    const auto run = run_captured(started, {}, {});
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.output, "exe:" + copy.native() + "\n") << started;
  }
}

}  // namespace

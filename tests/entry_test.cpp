/*
 * Checks start-up rules at three levels: choose_exit_code is called directly, the real executable
 * is run without a display, and a probe program is run with its standard streams open or closed.
 * The two program runs go through run_program with a 30 s limit, and their files live in temporary
 * folders.
 */
#include "entry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/running_program.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

struct ExitCodeCase {
  std::int32_t stored;
  std::int32_t loop_code;
  std::int32_t expected;
};

class ChooseExitCode : public testing::TestWithParam<ExitCodeCase> {};

// The stored code wins whenever it is not zero, negative values included: 1 with 5 gives 1, and -2
// with 0 gives -2. With 0 stored the loop's code passes through, so 0 with -3 gives -3.
TEST_P(ChooseExitCode, PrefersANonZeroStoredCode) {
  EXPECT_EQ(choose_exit_code(GetParam().stored, GetParam().loop_code), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChooseExitCode,
                         testing::Values(ExitCodeCase{0, 0, 0}, ExitCodeCase{1, 0, 1}, ExitCodeCase{0, 5, 5},
                                         ExitCodeCase{1, 5, 1}, ExitCodeCase{0, -3, -3}, ExitCodeCase{-2, 0, -2},
                                         ExitCodeCase{130, 1, 130}));

// Without a display the application cannot be built: the default sentence,
// on standard error only, and exit code 1.
TEST(ShellEntry, WithoutDisplayExitsOneWithTheDefaultSentence) {
  TempDir home;
  // The listed environment names no display, which is what makes the start fail; HOME points at
  // the empty temporary folder.
  const ProgramResult result =
      run_program({.argv = {QUENVAR_EXE},
                   .environment = std::vector<std::string>{"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"}},
                  30s);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "Quenvar 2 Zizazadivadidur 07e\n"
            "Native startup failed. Check WebView2 and the dedicated candidate installation; close and reopen.\n");
  EXPECT_EQ(result.out, "");
}

struct EntryRulesCase {
  const char* name;
  bool closed_standard_streams;
  const char* report;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// otherwise failures show raw bytes.
void PrintTo(const EntryRulesCase& c, std::ostream* out) { *out << c.name; }

class EntryRules : public testing::TestWithParam<EntryRulesCase> {};

TEST_P(EntryRules, OpenClosedStandardDescriptorsAndIgnoreSigpipe) {
  TempDir dir;
  // The probe reports through a file because in the closed case it has no standard output to write
  // to.
  const std::string report_path = (dir / "report").string();
  const ProgramResult result = run_program({.argv = {std::string(TEST_HELPERS_DIR) + "/entry_rules_probe", report_path},
                                            .environment = std::nullopt,
                                            .closed_standard_streams = GetParam().closed_standard_streams},
                                           30s);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::ifstream report(report_path);
  std::string line;
  std::getline(report, line);
  EXPECT_EQ(line, GetParam().report);
}

// The cases differ in the first three words. Closed streams must come up as null-rw, while in the
// open case output and error are the pipes run_program reads. EPIPE ends both: a write to a broken
// pipe returns an error instead of killing the process.
INSTANTIATE_TEST_SUITE_P(Cases, EntryRules,
                         testing::Values(EntryRulesCase{"Closed", true,
                                                        "null-rw null-rw null-rw inherit inherit inherit EPIPE"},
                                         EntryRulesCase{"Open", false, "null pipe pipe inherit inherit inherit EPIPE"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

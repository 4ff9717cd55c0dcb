// The real folder dialog, run by the real picker over a real window, driven
// with xdotool: its appearance and place, a cancel, a close, and the end of
// the run loop while it is open.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kTimeout = 30s;
constexpr std::string_view kDialogTitle = "Escolha a pasta para adotar como mesa";
constexpr std::string_view kWindowTitle = "Quenvar picker probe";

struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class FolderDialog : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session_.started()) << session_.error(); }

  void start_probe(int requests, const std::string& mode = {}) {
    std::vector<std::string> argv{std::string(TEST_HELPERS_DIR) + "/picker_probe", std::to_string(requests),
                                  (session_.root() / "webview").string()};
    if (!mode.empty()) argv.push_back(mode);
    probe_ = session_.start(argv);
    ASSERT_TRUE(probe_->started()) << probe_->error();
  }

  // The dialog of request n once it has appeared, other than the earlier
  // one (which may not have gone from the screen yet); empty otherwise.
  std::string dialog_of_request(int n, const std::string& earlier = {}) {
    if (!probe_->wait_for_stdout("request " + std::to_string(n) + "\n", kTimeout)) return {};
    const auto deadline = Clock::now() + kTimeout;
    while (Clock::now() < deadline) {
      const auto dialogs = session_.find_windows(kDialogTitle);
      if (dialogs.size() == 1 && dialogs[0] != earlier) return dialogs[0];
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }

  bool wait_for_reply(const std::string& reply) { return probe_->wait_for_stdout(reply + "\n", kTimeout); }

  std::optional<Geometry> geometry(const std::string& window) {
    const auto result = session_.run_x_client({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window});
    std::smatch m;
    static const std::regex form(R"(X=(-?\d+)\nY=(-?\d+)\nWIDTH=(\d+)\nHEIGHT=(\d+))");
    if (!std::regex_search(result.out, m, form)) return std::nullopt;
    return Geometry{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  }

  // The names of the probe's threads.
  std::string thread_names() {
    const std::string out = probe_->stdout_text();
    const auto at = out.find("pid ");
    if (at == std::string::npos) return {};
    const std::string tasks = "/proc/" + std::to_string(std::stoi(out.substr(at + 4))) + "/task";
    std::string names;
    for (const auto& task : fs::directory_iterator(tasks)) names += read_file(task.path() / "comm");
    return names;
  }

  XvfbSession session_;
  std::unique_ptr<RunningProgram> probe_;
};

// The dialog appears in time on its own thread, centred over its owner, and
// is awaited past the appearance deadline until the user cancels it.
TEST_F(FolderDialog, AppearsCentredAndIsAwaitedUntilCancelled) {
  start_probe(1);
  ASSERT_TRUE(probe_->wait_for_stdout("request 1\n", kTimeout)) << probe_->stderr_text();
  const auto asked = Clock::now();
  const auto dialogs = session_.wait_for_windows(kDialogTitle, 1, kTimeout);
  ASSERT_EQ(dialogs.size(), 1U) << probe_->stdout_text() << probe_->stderr_text();
  EXPECT_LT(Clock::now() - asked, 2500ms);
  EXPECT_NE(thread_names().find("quenvar-folder-\n"), std::string::npos) << thread_names();

  const auto windows = session_.find_windows(kWindowTitle);
  ASSERT_EQ(windows.size(), 1U);
  const auto owner = geometry(windows[0]);
  const auto dialog = geometry(dialogs[0]);
  ASSERT_TRUE(owner && dialog);
  EXPECT_EQ(dialog->x, owner->x + std::max(owner->width - dialog->width, 0) / 2);
  EXPECT_EQ(dialog->y, owner->y + std::max(owner->height - dialog->height, 0) / 2);

  std::this_thread::sleep_until(asked + 3s);
  EXPECT_EQ(probe_->stdout_text().find("reply 1"), std::string::npos) << "a shown dialog is awaited without limit";
  ASSERT_TRUE(session_.press_key(dialogs[0], "Escape"));
  ASSERT_TRUE(wait_for_reply("reply 1 cancelled")) << probe_->stdout_text();
  EXPECT_EQ(probe_->wait_for_exit(kTimeout), 0) << probe_->stderr_text();
}

// The window's close request closes the open dialog ("cancelled"); the next
// request opens a new dialog.
TEST_F(FolderDialog, CloseRequestClosesTheOpenDialog) {
  start_probe(2);
  const std::string first = dialog_of_request(1);
  ASSERT_FALSE(first.empty()) << probe_->stdout_text() << probe_->stderr_text();
  const auto windows = session_.find_windows(kWindowTitle);
  ASSERT_EQ(windows.size(), 1U);
  ASSERT_TRUE(session_.request_close(windows[0]));
  ASSERT_TRUE(wait_for_reply("reply 1 cancelled")) << probe_->stdout_text();

  const std::string second = dialog_of_request(2, first);
  ASSERT_FALSE(second.empty()) << probe_->stdout_text();
  EXPECT_EQ(session_.find_windows(kWindowTitle).size(), 1U) << "the close leaves the window open";
  ASSERT_TRUE(session_.press_key(second, "Escape"));
  ASSERT_TRUE(wait_for_reply("reply 2 cancelled")) << probe_->stdout_text();
  EXPECT_EQ(probe_->wait_for_exit(kTimeout), 0) << probe_->stderr_text();
}

// When the run loop stops, the open dialog's thread is answered (the dialog
// counts as closed without a choice), and a dialog asked for afterwards is
// answered at once instead of waiting for a loop that will not run again.
TEST_F(FolderDialog, StoppedLoopAnswersOpenAndLaterDialogs) {
  start_probe(2, "exit-while-open");
  ASSERT_TRUE(wait_for_reply("reply 1 cancelled")) << probe_->stdout_text() << probe_->stderr_text();
  ASSERT_TRUE(wait_for_reply("reply 2 error")) << probe_->stdout_text();
  EXPECT_EQ(probe_->wait_for_exit(kTimeout), 0) << probe_->stderr_text();
  const std::string out = probe_->stdout_text();
  EXPECT_NE(out.find("exit after replies\n"), std::string::npos) << out;
  std::smatch took;
  ASSERT_TRUE(std::regex_search(out, took, std::regex(R"(took 2 (\d+)\n)"))) << out;
  EXPECT_LT(std::stoi(took[1]), 1000) << "well before the appearance deadline";
}

}  // namespace

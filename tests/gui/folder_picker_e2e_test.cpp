// The shell itself with the reference host: folder requests travel from the
// host over the line channel to the real dialog and back, driven with
// xdotool as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "host_protocol.h"
#include "support/files.h"
#include "support/loopback_http.h"
#include "support/shell_install.h"
#include "support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kTimeout = 30s;
constexpr std::string_view kDialogTitle = "Escolha a pasta para adotar como mesa";
constexpr std::string_view kWindowTitle = "O Quenvar · teste";
constexpr std::string_view kOriginPrefix = "http://127.0.0.1:";

class FolderPickerEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.started()) << session_.error();
    shell_ = session_.start({install_.executable().string()},
                            {"QUENVAR_PILOT_STATE_ROOT=" + install_.state_dir().string(),
                             "QUENVAR_NATIVE_HOST_EVENT_LOG=" + install_.event_log().string()});
    ASSERT_TRUE(shell_->started()) << shell_->error();
    ASSERT_TRUE(wait_for_event("page")) << events() << shell_->stderr_text();
    const std::string log = events();
    const auto at = log.find(std::string("ready ") + std::string(kOriginPrefix));
    ASSERT_NE(at, std::string::npos) << log;
    origin_ = log.substr(at + 6, log.find('\n', at) - at - 6);
    port_ = static_cast<std::uint16_t>(std::stoi(origin_.substr(kOriginPrefix.size())));
  }

  std::string events() const { return read_file(install_.event_log()); }

  bool wait_for_event(const std::string& line) const {
    const auto deadline = Clock::now() + kTimeout;
    while (Clock::now() < deadline) {
      if (("\n" + events()).find("\n" + line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // As the page asks: the response is the reply line, once it comes.
  std::optional<HttpExchange> ask(const std::string& path) {
    return HttpExchange::send(port_, http_request("POST", path, {"Host: 127.0.0.1:" + std::to_string(port_),
                                                                  "Origin: " + origin_}));
  }

  // The dialog, other than the earlier one (which may not have gone from the
  // screen yet), once it has appeared.
  std::string wait_for_dialog(std::chrono::milliseconds timeout, const std::string& earlier = {}) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto dialogs = session_.find_windows(kDialogTitle);
      if (dialogs.size() == 1 && dialogs[0] != earlier) return dialogs[0];
      if (Clock::now() >= deadline) return {};
      std::this_thread::sleep_for(50ms);
    }
  }

  bool dialog_gone_within(std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (!session_.find_windows(kDialogTitle).empty()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // The id of the request that the host wrote last.
  std::string last_request_id() const {
    std::istringstream lines(events());
    std::string id;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("request ")) id = line.substr(8);
    }
    return id;
  }

  // The reply line that the host passed on to the page, with its line feed.
  static std::optional<std::string> reply_of(std::optional<HttpExchange>& exchange) {
    if (!exchange) return std::nullopt;
    const auto response = exchange->receive(kTimeout);
    if (!response || response->status != 200) return std::nullopt;
    return response->body + "\n";
  }

  // Asks the host to close and waits for its answer, after which it exits.
  bool close_host() {
    auto exchange = ask("/close");
    const auto response = exchange ? exchange->receive(kTimeout) : std::nullopt;
    return response && response->status == 204;
  }

  XvfbSession session_;
  const ShellInstall install_{"host/native-shell-host.mjs"};
  std::unique_ptr<RunningProgram> shell_;
  std::string origin_;
  std::uint16_t port_ = 0;
};

// A request opens the dialog in time; a typed folder comes back with its
// canonical path, and Escape cancels the next request.
TEST_F(FolderPickerEndToEnd, ChoosesAFolderThenCancels) {
  const fs::path folder = session_.root() / "mesa de teste";
  fs::create_directory(folder);

  auto first = ask("/pick");
  const std::string dialog = wait_for_dialog(2500ms);
  ASSERT_FALSE(dialog.empty()) << "no dialog within 2.5 s\n" << events() << shell_->stderr_text();
  ASSERT_TRUE(session_.press_key(dialog, "ctrl+l"));
  ASSERT_EQ(session_.run_x_client({"/usr/bin/xdotool", "type", "--delay", "5", folder.string()}).exit_code, 0);
  ASSERT_TRUE(session_.press_key(dialog, "Delete"));
  ASSERT_TRUE(session_.press_key(dialog, "Return"));
  const auto chosen = reply_of(first);
  ASSERT_TRUE(chosen) << events();
  const std::string id = last_request_id();
  EXPECT_EQ(*chosen, encode_reply(id, PickerReply::selected(fs::canonical(folder))));

  auto second = ask("/pick");
  const std::string next = wait_for_dialog(2500ms, dialog);
  ASSERT_FALSE(next.empty()) << events();
  ASSERT_TRUE(session_.press_key(next, "Escape"));
  const auto cancelled = reply_of(second);
  ASSERT_TRUE(cancelled) << events();
  EXPECT_EQ(*cancelled, encode_reply(last_request_id(), PickerReply::cancelled()));

  ASSERT_TRUE(close_host());
  EXPECT_EQ(shell_->wait_for_exit(kTimeout), 0) << shell_->stderr_text();
}

// The window's close request closes the open dialog and keeps the window;
// the page then asks its host to close, which ends the run. The host may exit
// before it has read the dialog's reply, so the reply is checked only when
// the host saw it; that it is "cancelled" is settled for certain by the
// folder dialog's own test.
TEST_F(FolderPickerEndToEnd, WindowCloseClosesTheOpenDialog) {
  auto pick = ask("/pick");
  ASSERT_FALSE(wait_for_dialog(kTimeout).empty()) << events();
  const std::string id = last_request_id();
  const auto windows = session_.find_windows(kWindowTitle);
  ASSERT_EQ(windows.size(), 1U);
  ASSERT_TRUE(session_.request_close(windows[0]));
  EXPECT_TRUE(dialog_gone_within(kTimeout));
  EXPECT_EQ(shell_->wait_for_exit(kTimeout), 0) << shell_->stderr_text();
  const std::string log = events();
  EXPECT_NE(log.find("close\n"), std::string::npos) << log;
  if (const auto reply = log.find("reply "); reply != std::string::npos) {
    EXPECT_EQ(log.substr(reply, log.find('\n', reply) - reply), "reply " + id + " cancelled") << log;
  }
}

// The host leaves while the dialog is open: the dialog closes, nothing more
// is sent to the host, and the run ends as the host did, with code 0.
TEST_F(FolderPickerEndToEnd, HostExitWhileOpenClosesTheDialog) {
  auto pick = ask("/pick");
  ASSERT_FALSE(wait_for_dialog(kTimeout).empty()) << events();
  ASSERT_TRUE(close_host());
  EXPECT_TRUE(dialog_gone_within(kTimeout));
  EXPECT_EQ(shell_->wait_for_exit(kTimeout), 0) << shell_->stderr_text();
  EXPECT_EQ(events().find("reply "), std::string::npos) << events();
  EXPECT_EQ(shell_->stderr_text().find("stopped unexpectedly"), std::string::npos) << shell_->stderr_text();
}

}  // namespace

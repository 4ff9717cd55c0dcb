/*
 * Sends close requests to a fake window while a picker dialog is open and checks every effect. The
 * picker's callback only records which dialog it was asked to end. The parameter decides whether
 * the window accepts the script, and so whether the message on stderr is expected.
 */
#include "close_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_application.h"

namespace {

constexpr desktop::DialogId kOpenDialog = 42;

class CloseRequest : public testing::TestWithParam<bool> {
 protected:
  std::mutex closed_mutex_;
  std::vector<desktop::DialogId> closed_;
  PickerState picker_{[this](desktop::DialogId dialog) {
    std::lock_guard lock(closed_mutex_);
    closed_.push_back(dialog);
  }};
};

// Every request does the whole round: the open dialog is ended, the close is
// refused and the page told; a page that cannot be told shows the box.
TEST_P(CloseRequest, KeepsTheWindowOpenAndTellsThePageEveryTime) {
  const bool script_ok = GetParam();
  FakeWindow window({.script_ok = script_ok});
  const std::string box = "Quenvar 2 Zizazadivadidur 07e\n" + std::string(kSafeCloseUnavailable) + "\n";

  for (int round = 1; round <= 2; ++round) {
    // Session and dialog are set anew in each round, so the second request also finds a dialog to
    // end and the record grows from 1 to 2.
    picker_.active.session = new_picker_session(std::chrono::steady_clock::now());
    picker_.dialog = kOpenDialog;
    desktop::CloseRequest request;
    testing::internal::CaptureStderr();
    request_safe_close(window, picker_, request);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), script_ok ? "" : box);
    EXPECT_TRUE(request.prevented());
    EXPECT_FALSE(picker_.closing) << "the page may still open a picker";
    EXPECT_EQ(closed_.size(), static_cast<std::size_t>(round));
  }
  // The script is attempted once per round, even when the window refuses it.
  EXPECT_EQ(window.scripts, std::vector<std::string>(2, std::string(kCloseRequestScript)));
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseRequest, testing::Bool(),
                         [](const auto& info) { return info.param ? "ScriptRuns" : "ScriptRefused"; });

}  // namespace

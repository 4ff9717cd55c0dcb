// The folder picker with the system's browse dialog, owned by a real window:
// centred over it, the owner usable, closed by the shell or answered.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "folder_picker.h"
#include "picker_state.h"
#include "platform/os_string.h"
#include "platform/path_forms.h"
#include "support/win32_test_support.h"

namespace {

using namespace std::chrono_literals;

// A plain top-level window on a thread of its own that keeps its messages
// flowing, as the main window's would.
class OwnerWindow {
 public:
  // A window's messages go to the thread that created it, so creation and message loop share one
  // thread. The promise hands the handle back and holds the constructor until the window exists;
  // by then thread_id_ is set too. A failed creation leaves a null handle, which SetUp checks.
  OwnerWindow() {
    std::promise<HWND> created;
    auto window = created.get_future();
    thread_ = std::thread([this, &created] {
      thread_id_ = ::GetCurrentThreadId();
      created.set_value(::CreateWindowExW(0, L"STATIC", L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 900, 700,
                                          nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
      // The loop ends on WM_QUIT (0) or an error (-1). The window is destroyed here because
      // DestroyWindow works only on the creating thread.
      MSG message;
      while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
      ::DestroyWindow(window_);
    });
    window_ = window.get();
  }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  ~OwnerWindow() {
    ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    // Returns once the loop has seen WM_QUIT and the window is destroyed.
    thread_.join();
  }

  HWND get() const { return window_; }
  desktop::WindowId id() const { return reinterpret_cast<desktop::WindowId>(window_); }

 private:
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
  std::thread thread_;
};

// Polls the handle that the picker publishes as an integer, 0 meaning that no dialog is open.
// Returns null after ten seconds.
HWND wait_for_dialog(const PickerState& picker) {
  for (const auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(10ms)) {
    if (const auto dialog = picker.dialog.load()) return reinterpret_cast<HWND>(dialog);
  }
  return nullptr;
}

class Win32FolderDialog : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running.
    if (!display_available()) GTEST_SKIP() << "no display to show the dialog on";
    ASSERT_NE(owner_.get(), nullptr);
  }

  // run_picker blocks until the dialog is answered, so it runs on another thread while the test
  // plays the user. The future's destructor waits for that thread, so it cannot outlive the
  // fixture it uses.
  std::future<PickerReply> request() {
    return std::async(std::launch::async, [this] { return run_picker(picker_, owner_.id()); });
  }

  OwnerWindow owner_;
  std::shared_ptr<PickerState> picker_ = new_picker_state();
};

TEST_F(Win32FolderDialog, OpensCentredOverAUsableOwnerAndACloseCancelsIt) {
  auto reply = request();
  const HWND dialog = wait_for_dialog(*picker_);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(::GetWindow(dialog, GW_OWNER), owner_.get());
  // Enabled again right after the dialog's initialisation.
  for (auto deadline = std::chrono::steady_clock::now() + 2s;
       !::IsWindowEnabled(owner_.get()) && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(::IsWindowEnabled(owner_.get()));
  RECT owner_rect, dialog_rect;
  ASSERT_TRUE(::GetWindowRect(owner_.get(), &owner_rect) && ::GetWindowRect(dialog, &dialog_rect));
  // Where the dialog should begin along one axis. For an owner from 100 to 1000 and a dialog 400
  // wide this is 100 + (900 - 400) / 2 = 350. A dialog larger than its owner gives a negative
  // difference, which counts as 0, so both begin at the same edge.
  const auto centred = [](LONG owner_from, LONG owner_to, LONG from, LONG to) {
    return owner_from + std::max(owner_to - owner_from - (to - from), 0L) / 2;
  };
  EXPECT_EQ(dialog_rect.left, centred(owner_rect.left, owner_rect.right, dialog_rect.left, dialog_rect.right));
  EXPECT_EQ(dialog_rect.top, centred(owner_rect.top, owner_rect.bottom, dialog_rect.top, dialog_rect.bottom));

  close_picker_dialog(*picker_);
  ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reply.get(), PickerReply::cancelled());
  // The handle is withdrawn once the dialog has ended, so nobody finds a stale one.
  EXPECT_EQ(picker_->dialog.load(), 0u);
}

// The dialog starts on the root of the shell's namespace, the desktop, whose
// folder is accepted as it stands (Wine's dialog takes no other selection
// from a program).
TEST_F(Win32FolderDialog, ChosenFolderComesBackInItsCanonicalForm) {
  PIDLIST_ABSOLUTE desktop = nullptr;
  ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderIDList(FOLDERID_Desktop, 0, nullptr, &desktop)));
  std::wstring desktop_path(32768, L'\0');
  // The result is checked only after the id list is freed, because a failed assertion leaves the
  // test at once.
  const BOOL readable = ::SHGetPathFromIDListEx(desktop, desktop_path.data(), 32768, GPFIDL_DEFAULT);
  ::CoTaskMemFree(desktop);
  ASSERT_TRUE(readable);
  // Cuts the buffer at the terminator; the zeros after it would otherwise count as part of the
  // path.
  desktop_path.resize(desktop_path.find(L'\0'));
  const auto expected = platform::simplified_canonical_form(desktop_path);
  ASSERT_TRUE(expected.has_value());

  auto reply = request();
  const HWND dialog = wait_for_dialog(*picker_);
  // Needed before the post below: a message posted to a null handle goes to the calling thread's
  // own queue, and the dialog would stay open.
  ASSERT_NE(dialog, nullptr);
  ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(reply.wait_for(10s), std::future_status::ready);
  const PickerReply answer = reply.get();
  ASSERT_EQ(answer.status, PickerStatus::Selected);
  EXPECT_EQ(platform::path_from_os_string(answer.path), *expected);
}

// Called directly on the test's thread, as an error has to come back without any dialog to answer.
// It covers both a null handle and one whose window has been destroyed.
TEST(Win32FolderPicker, OwnerThatIsNoWindowIsAnError) {
  const auto picker = new_picker_state();
  EXPECT_EQ(run_picker(picker, 0), PickerReply::error());
  HWND gone = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ::DestroyWindow(gone);
  EXPECT_EQ(run_picker(picker, reinterpret_cast<desktop::WindowId>(gone)), PickerReply::error());
}

}  // namespace

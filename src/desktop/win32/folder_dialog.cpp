#include "desktop/folder_dialog.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/wide_text.h"

namespace desktop {
namespace win32 {
namespace {

// BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON.
constexpr UINT kBrowseFlags = 0x241;
constexpr std::size_t kDisplayNameUnits = MAX_PATH;
constexpr std::size_t kPathUnits = 32768;

std::optional<ScreenRect> rect_of(HWND window) {
  RECT rect;
  if (window == nullptr || !::GetWindowRect(window, &rect)) return std::nullopt;
  return ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
}

// The open browse dialog, on the thread that runs it: its callback and its
// timers run there, inside the dialog's own message loop.
class BrowseDialog final : public FolderDialogControl {
 public:
  explicit BrowseDialog(HWND window) : window_(window) {}

  DialogId id() const override { return reinterpret_cast<DialogId>(window_); }
  void end() override {
    ended_ = true;
    ::PostMessageW(window_, WM_CLOSE, 0, 0);
  }
  void end_unseen() override {
    ended_ = true;
    ::EndDialog(window_, 0);
  }
  std::optional<ScreenRect> owner_rect() const override { return rect_of(::GetWindow(window_, GW_OWNER)); }
  std::optional<ScreenRect> dialog_rect() const override { return rect_of(window_); }
  void move_to(std::int32_t x, std::int32_t y) override {
    ::SetWindowPos(window_, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  }
  bool bring_to_foreground() override { return ::SetForegroundWindow(window_) != FALSE; }
  bool start_timer(std::uint32_t id, std::chrono::milliseconds period,
                   std::function<void(FolderDialogControl&)> tick) override {
    if (::SetTimer(window_, id, static_cast<UINT>(period.count()), &BrowseDialog::on_timer) == 0) return false;
    ticks_[id] = std::move(tick);
    return true;
  }
  void kill_timer(std::uint32_t id) override {
    ::KillTimer(window_, id);
    ticks_.erase(id);
  }

  bool ended() const { return ended_; }

  // The dialog that this thread runs now, for its timers.
  static thread_local BrowseDialog* current;

 private:
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    if (current == nullptr) return;
    const auto tick = current->ticks_.find(static_cast<std::uint32_t>(id));
    // A copy: the tick may kill its own timer.
    if (tick != current->ticks_.end()) std::function<void(FolderDialogControl&)>(tick->second)(*current);
  }

  HWND window_;
  bool ended_ = false;
  std::map<std::uint32_t, std::function<void(FolderDialogControl&)>> ticks_;
};

thread_local BrowseDialog* BrowseDialog::current = nullptr;

struct BrowseContext {
  const FolderDialogOptions& options;
  std::optional<BrowseDialog> dialog;
};

int CALLBACK browse_callback(HWND window, UINT message, LPARAM, LPARAM data) {
  if (message != BFFM_INITIALIZED) return 0;
  auto& context = *reinterpret_cast<BrowseContext*>(data);
  BrowseDialog& dialog = context.dialog.emplace(window);
  BrowseDialog::current = &dialog;
  if (context.options.on_initialized) context.options.on_initialized(dialog);
  // The browse dialog is modal to its owner; the owner stays usable while a
  // dialog that is kept stays open.
  if (!dialog.ended()) {
    if (const HWND owner = ::GetWindow(window, GW_OWNER)) ::EnableWindow(owner, TRUE);
  }
  return 0;
}

bool is_nul_unit(wchar_t unit) { return unit == L'\0'; }

FolderDialogResult browse(const FolderDialogOptions& options) {
  std::vector<wchar_t> display_name(kDisplayNameUnits, L'\0');
  const std::wstring title = platform::win32::widen(options.title);
  BrowseContext context{options, std::nullopt};
  BROWSEINFOW info{};
  info.hwndOwner = reinterpret_cast<HWND>(options.owner);
  info.pidlRoot = nullptr;
  info.pszDisplayName = display_name.data();
  info.lpszTitle = title.c_str();
  info.ulFlags = kBrowseFlags;
  info.lpfn = browse_callback;
  info.lParam = reinterpret_cast<LPARAM>(&context);
  const std::unique_ptr<ITEMIDLIST, decltype(&::CoTaskMemFree)> chosen(::SHBrowseForFolderW(&info), &::CoTaskMemFree);
  BrowseDialog::current = nullptr;
  if (options.on_ended) options.on_ended();
  if (!chosen) return {};
  std::vector<wchar_t> path(kPathUnits, L'\0');
  if (!::SHGetPathFromIDListEx(chosen.get(), path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT)) {
    return {FolderDialogEnd::PathUnreadable, {}};
  }
  const auto end = std::find_if(path.begin(), path.end(), is_nul_unit);
  return {FolderDialogEnd::Chosen, std::filesystem::path(std::wstring(path.begin(), end))};
}

}  // namespace
}  // namespace win32

// Runs on the calling thread, the picker's own, inside an apartment of its
// own; a failed apartment shows no dialog.
FolderDialogResult run_folder_dialog(FolderDialogOptions options) {
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return {};
  FolderDialogResult result = win32::browse(options);
  ::CoUninitialize();
  return result;
}

}  // namespace desktop

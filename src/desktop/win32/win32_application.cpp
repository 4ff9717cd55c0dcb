/*
 * Implements the Windows application on top of MessageLoop. run() hands control to the loop, whose
 * first message runs the setup hook and then reports Ready. Once the loop has stopped,
 * ExitRequested and Exit follow in that order, on the same thread, and the loop's code becomes the
 * result.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <utility>

#include "desktop/application.h"
#include "desktop/win32/message_loop.h"
#include "platform/environment.h"
#include "platform/path_forms.h"
#include "platform/os_string.h"

namespace desktop {
namespace win32 {
namespace {

constexpr std::string_view kLocalDataUnavailable = "Cannot open dedicated synthetic state";

class ShellApplication final : public Application {
 public:
  ShellApplication(AppContext context, SetupHook setup, std::unique_ptr<MessageLoop> loop)
      : context_(std::move(context)), setup_(std::move(setup)), loop_(std::move(loop)) {}

  std::int32_t run(std::function<void(Application&, const RunEvent&)> on_run_event) override {
    // Stored before the loop starts, because on_loop_started calls it from inside the loop.
    on_run_event_ = std::move(on_run_event);
    loop_->run(&ShellApplication::on_loop_started, this);
    // The event keeps a missing code as nullopt, while the return value below turns it into 0.
    // After request_exit(1) both carry 1.
    on_run_event_(*this, RunEvent{RunEventKind::ExitRequested, loop_->code()});
    on_run_event_(*this, RunEvent{RunEventKind::Exit, std::nullopt});
    return loop_->code().value_or(0);
  }

  AppHandle handle() override {
    // The handle shares ownership of the loop, so the window still exists for a request made after
    // the application object is gone.
    return AppHandle([loop = loop_](std::optional<std::int32_t> code) { loop->post_exit(code); });
  }

  const AppConfig& config() const override { return context_.config; }

  std::expected<std::filesystem::path, std::string> resource_dir() const override {
    const auto executable = platform::current_executable_path();
    const auto folder = executable ? platform::parent_path(*executable) : std::nullopt;
    // A missing executable path, a path without a parent and a relative folder all end in the same
    // error.
    if (!folder || !platform::is_absolute_path(*folder)) return std::unexpected("Executable path unavailable");
    return *folder;
  }

  // The known folder as it is named: neither created nor verified.
  std::expected<std::filesystem::path, std::string> local_data_dir() const override {
    PWSTR folder = nullptr;
    // The shell allocates the buffer and the caller frees it with CoTaskMemFree, on failure as
    // well; freeing null does nothing.
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    if (FAILED(result)) {
      ::CoTaskMemFree(folder);
      return std::unexpected(std::string(kLocalDataUnavailable));
    }
    // Copies the text, so the buffer can be freed before the path is used.
    std::filesystem::path path(folder);
    ::CoTaskMemFree(folder);
    return path / platform::path_from_os_string(context_.config.identifier);
  }

  // The window's web view is WebView2, whose SDK this build does not have.
  std::expected<std::unique_ptr<Window>, std::string> build_window(WindowSettings) override {
    return std::unexpected("Native window unavailable");
  }

 private:
  static void on_loop_started(void* data) {
    auto* app = static_cast<ShellApplication*>(data);
    // An exit requested during setup does not suppress Ready: the request is only posted, and this
    // function reports Ready before it returns to the loop.
    app->setup_(*app);
    app->on_run_event_(*app, RunEvent{RunEventKind::Ready, std::nullopt});
  }

  AppContext context_;
  SetupHook setup_;
  std::shared_ptr<MessageLoop> loop_;
  std::function<void(Application&, const RunEvent&)> on_run_event_;
};

}  // namespace
}  // namespace win32

std::expected<std::unique_ptr<Application>, std::string> build_application(AppContext context, SetupHook setup) {
  // The window belongs to the thread that creates it, and GetMessageW takes only its own thread's
  // messages, so run() must be called on the thread that called build_application.
  auto loop = win32::MessageLoop::create();
  if (!loop) return std::unexpected("Native build unavailable");
  return std::make_unique<win32::ShellApplication>(std::move(context), std::move(setup), std::move(loop));
}

}  // namespace desktop

#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "app_context.h"

// The application shell with its web view, as the portable logic sees it.
// The GTK backend lives in desktop/gtk/; tests drive the logic with fakes.
namespace desktop {

enum class RunEventKind { Ready, ExitRequested, Exit };

struct RunEvent {
  RunEventKind kind;
  std::optional<std::int32_t> code;  // ExitRequested only; absent for a request without a code
};

// Identifies a window across threads; resolved on the main thread only.
using WindowId = std::uint64_t;
// Identifies an open dialog across threads; 0 names none.
using DialogId = std::uint64_t;

// True while the window exists; callable from any thread.
bool is_window_alive(WindowId window);

// Lets the window take input again after a modal dialog of another thread
// disabled it; callable from any thread. The GTK dialogs never disable it.
void enable_window(WindowId window);

// Ends the dialog as if cancelled; callable from any thread. An id that names
// no open dialog is ignored.
void post_dialog_close(DialogId dialog);

// Shows an error box with one OK button and no owner window, and returns when
// it is dismissed; callable from any thread. Its text also goes to standard
// error; with no display only there. From another thread once the run loop
// has stopped, it returns at once (nothing would show the box).
void show_message_box(std::string_view caption, std::string_view text);

struct WindowSettings {
  std::string label;
  std::string url;
  std::string title;
  bool dark_theme = false;
  int inner_width = 0;
  int inner_height = 0;
  std::filesystem::path data_directory;
  std::string additional_browser_arguments;
  std::function<bool(std::string_view url)> navigation_allowed;
  std::function<bool(std::string_view url)> new_window_allowed;
};

class CloseRequest {
 public:
  void prevent() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual WindowId id() const = 0;
  // The window's close requests; main thread.
  virtual void on_close_requested(std::function<void(CloseRequest&)> handler) = 0;
  // Evaluates script in the page; done(false) when the page refused it.
  virtual void evaluate_script(std::string script, std::function<void(bool ok)> done) = 0;
  // What the folder dialog takes as its owner.
  virtual std::expected<WindowId, std::string> native_handle() const = 0;
};

// A copy of the application's handle; safe to use from any thread.
class AppHandle {
 public:
  explicit AppHandle(std::function<void(std::optional<std::int32_t>)> request_exit)
      : request_exit_(std::move(request_exit)) {}
  // Asks the run loop to end; the first request decides, later ones are dropped.
  void request_exit(std::optional<std::int32_t> code) const { request_exit_(code); }

 private:
  std::function<void(std::optional<std::int32_t>)> request_exit_;
};

class Application {
 public:
  virtual ~Application() = default;

  // Runs the loop on the main thread: the setup hook first, then every run
  // event; returns the code of the exit request that ended it (0 without one).
  virtual std::int32_t run(std::function<void(Application&, const RunEvent&)> on_run_event) = 0;
  virtual AppHandle handle() = 0;
  virtual const AppConfig& config() const = 0;
  // The folder of the executable.
  virtual std::expected<std::filesystem::path, std::string> resource_dir() const = 0;
  // The local data folder named after the identifier.
  virtual std::expected<std::filesystem::path, std::string> local_data_dir() const = 0;
  virtual std::expected<std::unique_ptr<Window>, std::string> build_window(WindowSettings settings) = 0;

  // Managed state: one value per type, owned by the application.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    state_.insert_or_assign(std::type_index(typeid(T)), std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> state_;
};

using SetupHook = std::function<void(Application&)>;

// Builds the application; "Native build unavailable" when it cannot be built
// (no display, for one).
std::expected<std::unique_ptr<Application>, std::string> build_application(AppContext context,
                                                                             SetupHook setup);

}  // namespace desktop

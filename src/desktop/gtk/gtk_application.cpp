#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <system_error>
#include <utility>

#include "desktop/application.h"
#include "desktop/gtk/loop_exit.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/web_window.h"
#include "desktop/local_data_folder.h"
#include "platform/environment.h"

namespace desktop {
namespace gtk {
namespace {

// Every window that sets no icon of its own shows the context's default icon.
void set_default_window_icon(const WindowIcon& icon) {
  const auto size = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
  if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != size) return;
  GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(pixels);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

gboolean on_end_signal(gpointer data) {
  // The session or the terminal ends the run as an exit request without a
  // code, so the exit event still runs.
  static_cast<LoopExit*>(data)->request(std::nullopt);
  return G_SOURCE_CONTINUE;
}

class ShellApplication final : public Application {
 public:
  ShellApplication(AppContext context, SetupHook setup)
      : context_(std::move(context)), setup_(std::move(setup)), exit_(std::make_shared<LoopExit>()) {}

  std::int32_t run(std::function<void(Application&, const RunEvent&)> on_run_event) override {
    on_run_event_ = std::move(on_run_event);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_end_signal, exit_.get());
    // Before anything else the loop might dispatch, so that setup runs first.
    g_idle_add_full(G_PRIORITY_HIGH, on_loop_started, this, nullptr);
    mark_loop_running();
    exit_->run();
    mark_loop_stopped();
    // Delivered here, never inside a nested loop of a message box.
    on_run_event_(*this, RunEvent{RunEventKind::ExitRequested, exit_->code()});
    on_run_event_(*this, RunEvent{RunEventKind::Exit, std::nullopt});
    return exit_->code().value_or(0);
  }

  AppHandle handle() override {
    return AppHandle([exit = exit_](std::optional<std::int32_t> code) { LoopExit::post(exit, code); });
  }

  const AppConfig& config() const override { return context_.config; }

  std::expected<std::filesystem::path, std::string> resource_dir() const override {
    const auto executable = platform::current_executable_path();
    if (!executable || !executable->is_absolute()) return std::unexpected("Executable path unavailable");
    return executable->parent_path();
  }

  std::expected<std::filesystem::path, std::string> local_data_dir() const override {
    const auto xdg_data_home = platform::environment_variable("XDG_DATA_HOME");
    const auto home = platform::environment_variable("HOME");
    return local_data_folder(xdg_data_home, home, context_.config.identifier);
  }

  std::expected<std::unique_ptr<Window>, std::string> build_window(WindowSettings settings) override {
    return build_web_window(std::move(settings));
  }

 private:
  static gboolean on_loop_started(gpointer data) {
    auto* app = static_cast<ShellApplication*>(data);
    app->setup_(*app);
    app->on_run_event_(*app, RunEvent{RunEventKind::Ready, std::nullopt});
    return G_SOURCE_REMOVE;
  }

  AppContext context_;
  SetupHook setup_;
  std::shared_ptr<LoopExit> exit_;
  std::function<void(Application&, const RunEvent&)> on_run_event_;
};

}  // namespace
}  // namespace gtk

std::expected<std::unique_ptr<Application>, std::string> build_application(AppContext context, SetupHook setup) {
  // No GtkApplication: it would claim the identifier on the session bus and
  // hand a second shell over to the first.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("Native build unavailable");
  gtk::mark_gtk_ready();
  gtk::set_default_window_icon(context.default_window_icon);
  return std::make_unique<gtk::ShellApplication>(std::move(context), std::move(setup));
}

}  // namespace desktop

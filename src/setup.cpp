#include "setup.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "close_request.h"
#include "failure_texts.h"
#include "host_bridge.h"
#include "host_launch.h"
#include "host_state.h"
#include "host_watchdog.h"
#include "installed_test_state.h"
#include "line_reader.h"
#include "navigation.h"
#include "platform/environment.h"
#include "platform/os_string.h"
#include "state_root.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMainWindowLabel = "main";
constexpr std::string_view kTestWindowTitle = "O Quenvar · teste";
constexpr std::string_view kWindowTitle = "Quenvar 2 · Zizazadivadidur 07e · Dados fictícios";
constexpr std::string_view kTestBrowserArguments =
    "--disable-background-networking --disable-sync --no-first-run --no-default-browser-check "
    "--proxy-server=http://127.0.0.1:9";
constexpr std::string_view kBrowserArguments = "--disable-sync --no-first-run --no-default-browser-check";
constexpr int kMainWindowWidth = 1100;
constexpr int kMainWindowHeight = 780;

constexpr std::string_view kWindowUnavailable = "Native window unavailable";
constexpr std::string_view kWindowOwnerUnavailable = "Native window owner unavailable";

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

std::optional<fs::path> state_root_override() {
  const auto value = platform::environment_variable(std::string(kStateRootOverrideVariable));
  if (!value) return std::nullopt;
  return platform::path_from_os_string(*value);
}

// The main window on start_url; its page may navigate only below origin.
desktop::WindowSettings main_window_settings(const StateRoot& root, std::string start_url, std::string origin) {
  return {
      .label = std::string(kMainWindowLabel),
      .url = std::move(start_url),
      .title = std::string(root.is_test ? kTestWindowTitle : kWindowTitle),
      .dark_theme = true,
      .inner_width = kMainWindowWidth,
      .inner_height = kMainWindowHeight,
      .data_directory = root.path / "webview2",
      .additional_browser_arguments = std::string(root.is_test ? kTestBrowserArguments : kBrowserArguments),
      .navigation_allowed = [origin = std::move(origin)](std::string_view url) {
        return navigation_allowed(url, origin);
      },
      .new_window_allowed = deny_new_window,
  };
}

struct MainWindow {
  std::shared_ptr<desktop::Window> window;
  desktop::WindowId owner;  // what the folder dialog is transient for
};

std::expected<MainWindow, std::string> open_main_window(desktop::Application& app, const StateRoot& root,
                                                        const std::string& origin) {
  std::string filter_origin = origin;
  auto start_url = start_url_for(origin);
  if (!start_url) return failure(kReadinessRecordRefused);
  auto built = app.build_window(main_window_settings(root, std::move(*start_url), std::move(filter_origin)));
  if (!built) return failure(kWindowUnavailable);
  std::shared_ptr<desktop::Window> window = std::move(*built);
  const auto owner = window->native_handle();
  if (!owner) return failure(kWindowOwnerUnavailable);
  return MainWindow{std::move(window), *owner};
}

// Our end of the host's output goes first, so that a host blocked writing to
// it can still read "shutdown"; setup's share of the host state is the only
// one, so letting go of it runs the handshake and closes the job.
void release_after_failure(HostHandle& host) {
  { const BufferedReader closing = std::move(host.reader); }
  std::string().swap(host.origin);
  host.host_state.reset();
}

void start_host_services(desktop::Application& app, HostHandle host, MainWindow main, ExitCodeCell cell) {
  // The line channel reads on from the reader, with the window that owns the
  // folder dialog.
  spawn_host_bridge(std::move(host.reader), host.host_state, main.owner);
  main.window->on_close_requested(
      [window = std::weak_ptr(main.window), state = host.host_state](desktop::CloseRequest& request) {
        if (const auto open = window.lock()) request_safe_close(*open, *state->picker, request);
      });
  start_host_watchdog(app.handle(), host.host_state, std::move(cell));
  // The window stays open for the rest of the run, owned by the application.
  app.manage(std::move(main.window));
  // Last: the exit event shuts down only a host that setup handed over whole.
  app.manage(std::move(host.host_state));
}

}  // namespace

std::expected<void, std::string> setup_app(desktop::Application& app, ExitCodeCell cell) {
  auto installed_test_dir = load_installed_test_state();
  if (!installed_test_dir) return std::unexpected(std::move(installed_test_dir.error()));
  const auto resource_dir = app.resource_dir();
  if (!resource_dir) return failure(kHostEntryUnavailable);
  const fs::path payload_dir = *resource_dir / "payload";
  const std::optional<fs::path> override_dir = state_root_override();
  const std::string& identifier = app.config().identifier;
  const auto root = resolve_state_root(identifier, std::move(*installed_test_dir), override_dir,
                                       [&app] { return app.local_data_dir(); });
  if (!root) return std::unexpected(root.error());

  auto host = launch_host(payload_dir, root->path);
  if (!host) return std::unexpected(std::move(host.error()));
  auto main = open_main_window(app, *root, host->origin);
  if (!main) {
    release_after_failure(*host);
    return std::unexpected(std::move(main.error()));
  }
  start_host_services(app, std::move(*host), std::move(*main), std::move(cell));
  return {};
}

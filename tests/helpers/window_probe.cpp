// Builds one web window through the desktop layer and prints what the page
// asks of it. Arguments: the start URL (an origin with "/"), the web view's
// data directory, a proxy URL.
//   - navigations below the start URL are allowed, except paths holding
//     "forbidden";
//   - a close request is prevented and evaluates two scripts (one fetches
//     "/evaluated", one throws), then the run ends with code 0.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app_context.h"
#include "desktop/application.h"
#include "platform/entry_rules.h"
#include "platform/process_exit.h"

namespace {

void print_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::unique_ptr<desktop::Window> window;

void on_close(desktop::Application& app, desktop::CloseRequest& request) {
  request.prevent();
  print_line("close requested");
  window->evaluate_script("fetch('/evaluated')", [](bool ok) { print_line(ok ? "script ok" : "script failed"); });
  window->evaluate_script("throw new Error('refused')", [&app](bool ok) {
    print_line(ok ? "throwing script ok" : "throwing script failed");
    print_line("window alive " + std::to_string(desktop::is_window_alive(window->id())));
    app.handle().request_exit(0);
  });
}

void setup(desktop::Application& app, const std::string& url, const std::string& data_directory,
           const std::string& proxy) {
  auto built = app.build_window({
      .label = "main",
      .url = url,
      .title = "Quenvar window probe",
      .dark_theme = true,
      .inner_width = 1100,
      .inner_height = 780,
      .data_directory = data_directory,
      .additional_browser_arguments = "--disable-sync --no-first-run --proxy-server=" + proxy,
      .navigation_allowed =
          [url](std::string_view target) {
            const bool allowed = target.starts_with(url) && target.find("forbidden") == std::string_view::npos;
            print_line("navigation " + std::string(target) + (allowed ? " allowed" : " refused"));
            return allowed;
          },
      .new_window_allowed =
          [](std::string_view target) {
            print_line("new window " + std::string(target));
            return false;
          },
  });
  if (!built) {
    print_line("window failed: " + built.error());
    app.handle().request_exit(1);
    return;
  }
  window = std::move(*built);
  const auto handle = window->native_handle();
  print_line("window alive " + std::to_string(desktop::is_window_alive(window->id())) + " handle " +
             (handle && *handle == window->id() ? "matches" : "differs"));
  window->on_close_requested([&app](desktop::CloseRequest& request) { on_close(app, request); });
}

}  // namespace

int main(int argc, char** argv) {
  platform::apply_entry_rules();
  if (argc < 4) return 2;
  const std::string url = argv[1];
  const std::string data_directory = argv[2];
  const std::string proxy = argv[3];
  auto app = desktop::build_application(generate_context(embedded_asset_store()),
                                        [&](desktop::Application& a) { setup(a, url, data_directory, proxy); });
  if (!app) platform::exit_process_now(1);
  const std::int32_t code = (*app)->run([](desktop::Application&, const desktop::RunEvent&) {});
  platform::exit_process_now(code);
}

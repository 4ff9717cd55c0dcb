// Runs the shell's entry with a setup chosen by the first argument:
//   fail          setup fails with a mapped text
//   exit-5        setup asks to exit with 5
//   cell-7        setup stores 7 in the exit-code cell and asks to exit with 0
//   environment   setup prints the browser variables it sees, then exits with 0
//   wait          setup prints "setup pid <pid>" and the run goes on until a signal
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "entry.h"
#include "platform/entry_rules.h"

namespace {

SetupApp setup_for(std::string_view mode) {
  if (mode == "fail") {
    return [](desktop::Application&, ExitCodeCell) -> std::expected<void, std::string> {
      return std::unexpected("Cannot launch packaged Node host");
    };
  }
  if (mode == "exit-5") {
    return [](desktop::Application& app, ExitCodeCell) -> std::expected<void, std::string> {
      app.handle().request_exit(5);
      return {};
    };
  }
  if (mode == "cell-7") {
    return [](desktop::Application& app, ExitCodeCell cell) -> std::expected<void, std::string> {
      cell->store(7);
      app.handle().request_exit(0);
      return {};
    };
  }
  if (mode == "environment") {
    return [](desktop::Application& app, ExitCodeCell) -> std::expected<void, std::string> {
      for (const char* name :
           {"WEBVIEW2_USER_DATA_FOLDER", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
            "WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INJECTED_BUNDLE_PATH", "QUENVAR_KEPT"}) {
        const char* value = std::getenv(name);
        std::printf("%s=%s\n", name, value != nullptr ? value : "<unset>");
      }
      std::fflush(stdout);
      app.handle().request_exit(0);
      return {};
    };
  }
  return [](desktop::Application&, ExitCodeCell) -> std::expected<void, std::string> {
    std::printf("setup pid %d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    return {};
  };
}

}  // namespace

int main(int argc, char** argv) {
  platform::apply_entry_rules();
  run_shell(setup_for(argc > 1 ? argv[1] : "wait"));
}

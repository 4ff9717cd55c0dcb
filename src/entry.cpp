/*
 * Takes the process from its entry to its exit code. program_main applies the entry rules and ends
 * early when role_dispatch yields a code; otherwise run_shell builds the context and the
 * application and runs the loop. Setup and the run events share one exit code cell, which is
 * weighed against the loop's code at the end.
 */
#include "entry.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "app_context.h"
#include "invariant.h"
#include "messages.h"
#include "platform/entry_rules.h"
#include "platform/process_exit.h"
#include "platform/thread.h"
#include "role_dispatch.h"
#include "run_events.h"
#include "setup.h"

namespace {

// Variables that would point the web view at another profile, engine or
// arguments, or open the page to an inspector or injected code.
constexpr std::array<std::string_view, 6> kInheritedBrowserVariables{
    "WEBVIEW2_USER_DATA_FOLDER", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS",
    "WEBKIT_INSPECTOR_SERVER",   "WEBKIT_INSPECTOR_HTTP_SERVER",       "WEBKIT_INJECTED_BUNDLE_PATH",
};

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

AppContext build_context(AssetStore assets) {
  // The lambda fills this local by reference, so the code relies on run_on_thread returning only
  // after the lambda has finished.
  std::optional<AppContext> context;
  const bool ran = platform::run_on_thread({.name = "quenvar-context", .stack_size = kContextThreadStack},
                                           [&] { context.emplace(generate_context(std::move(assets))); });
  if (!ran) invariant_failed("unable to create thread with 8MiB stack");
  return std::move(*context);
}

// Reports success to the application in every case: a failure is shown here,
// stored, and ends the run through an exit request.
void on_setup(desktop::Application& app, const ExitCodeCell& cell, const SetupApp& setup_app) {
  const auto result = setup_app(app, cell);
  if (result) return;
  show_error(user_message_for(result.error()));
  // Stored as well as requested: the Windows loop keeps only the first exit request, so if one
  // with code 0 came earlier, the stored 1 still decides the result.
  cell->store(1);
  app.handle().request_exit(1);
}

}  // namespace

void program_main() {
  platform::apply_entry_rules();
  // Tests whether there is a code, not its value, so a role that yields 0 also ends the process
  // here.
  if (const auto role_code = role_dispatch()) platform::exit_process_now(*role_code);
  run_shell(setup_app);
}

void run_shell(SetupApp setup_app) {
  // Done before the context thread starts and the application is built, so that both see the
  // reduced environment.
  platform::remove_environment_variables(kInheritedBrowserVariables);
  const ExitCodeCell cell = make_exit_code_cell();
  AppContext context = build_context(embedded_asset_store());
  // Both callbacks copy the shared pointer, so they and the final load use the same atomic.
  auto app = desktop::build_application(std::move(context),
                                        [cell, setup_app = std::move(setup_app)](desktop::Application& application) {
                                          on_setup(application, cell, setup_app);
                                        });
  if (!app) {
    show_error(user_message_for("Native build unavailable"));
    platform::exit_process_now(1);
  }
  const std::int32_t loop_code = (*app)->run([cell](desktop::Application& application, const desktop::RunEvent& event) {
    on_run_event(application, event, cell);
  });
  platform::exit_process_now(choose_exit_code(cell->load(), loop_code));
}

// Stored 1 with loop code 0 gives 1, stored 2 with loop code 1 gives 2, and stored 0 with loop
// code 3 gives 3.
std::int32_t choose_exit_code(std::int32_t stored, std::int32_t loop_code) { return stored != 0 ? stored : loop_code; }

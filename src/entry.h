#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "desktop/application.h"
#include "exit_code_cell.h"

// The shell's setup: success, or an internal error text that the entry turns
// into the user's message.
using SetupApp = std::function<std::expected<void, std::string>(desktop::Application&, ExitCodeCell)>;

// The process entry for every role. Never returns: it ends the process itself.
[[noreturn]] void program_main();

// The shell role, after the entry rules and the role dispatch: prepares the
// environment, builds the context and the application with setup_app as its
// setup, runs the loop and ends the process with the final code.
[[noreturn]] void run_shell(SetupApp setup_app);

// The stored code when it is non-zero, else the loop's.
std::int32_t choose_exit_code(std::int32_t stored, std::int32_t loop_code);

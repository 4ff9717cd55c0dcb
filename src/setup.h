#pragma once

#include <expected>
#include <string>

#include "desktop/application.h"
#include "exit_code_cell.h"

// The shell's setup, on the event-loop thread at the loop's start: settles
// the state directory, launches the host and waits for it, opens the main
// window on the host's origin and starts what watches the host for the rest
// of the run. On failure everything it started has been released (a launched
// host shut down, its job closed) before the text is returned.
std::expected<void, std::string> setup_app(desktop::Application& app, ExitCodeCell cell);

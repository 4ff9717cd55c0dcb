#pragma once

#include "desktop/application.h"
#include "exit_code_cell.h"

// Receives every run event of the shell's loop, on the event-loop thread. A
// non-zero code of an exit request is stored in the cell; at the exit event
// the registered host is shut down, and a shutdown that the host does not
// confirm stores 1 and tells the user.
void on_run_event(desktop::Application& app, const desktop::RunEvent& event, const ExitCodeCell& cell);

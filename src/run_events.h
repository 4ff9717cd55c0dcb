#pragma once

#include "desktop/application.h"
#include "exit_code_cell.h"

// Receives every run event of the shell's loop, on the event-loop thread:
// a non-zero code of an exit request is stored in the cell.
void on_run_event(desktop::Application& app, const desktop::RunEvent& event, const ExitCodeCell& cell);

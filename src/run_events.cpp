#include "run_events.h"

void on_run_event(desktop::Application& /*app*/, const desktop::RunEvent& event, const ExitCodeCell& cell) {
  if (event.kind == desktop::RunEventKind::ExitRequested && event.code.value_or(0) != 0) cell->store(*event.code);
}

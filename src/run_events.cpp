#include "run_events.h"

#include "host_state.h"

void on_run_event(desktop::Application& app, const desktop::RunEvent& event, const ExitCodeCell& cell) {
  switch (event.kind) {
    case desktop::RunEventKind::ExitRequested:
      if (event.code.value_or(0) != 0) cell->store(*event.code);
      return;
    case desktop::RunEventKind::Exit:
      // Registered only by a setup that succeeded; after a failed one the
      // handshake ran when setup let go of the host.
      if (const auto host = app.state<HostState>(); host && !shutdown_host(*host)) {
        cell->store(1);
        report_unconfirmed_shutdown(*host);
      }
      return;
    case desktop::RunEventKind::Ready: return;
  }
}

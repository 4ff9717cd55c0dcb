#include "close_request.h"

#include <string>

#include "messages.h"
#include "picker_state.h"

void request_safe_close(desktop::Window& window, HostState& host, desktop::CloseRequest& request) {
  close_picker_dialog(*host.picker);
  request.prevent();
  window.evaluate_script(std::string(kCloseRequestScript), [](bool ok) {
    if (!ok) show_error(kSafeCloseUnavailable);
  });
}

/*
 * Dismisses the picker dialog and vetoes the close before handing the decision to the page by
 * script.
 */
#include "close_request.h"

#include <string>

#include "messages.h"

void request_safe_close(desktop::Window& window, PickerState& picker, desktop::CloseRequest& request) {
  close_picker_dialog(picker);
  request.prevent();
  window.evaluate_script(std::string(kCloseRequestScript), [](bool ok) {
    if (!ok) show_error(kSafeCloseUnavailable);
  });
}

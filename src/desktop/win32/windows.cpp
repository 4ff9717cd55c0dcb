#include "desktop/application.h"

namespace desktop {

// This build opens no window and no dialog of its own (see build_window).
bool is_window_alive(WindowId) { return false; }

void post_dialog_close(DialogId) {}

}  // namespace desktop

#include <windows.h>

#include "desktop/application.h"

namespace desktop {

// A window id is the window's handle.
bool is_window_alive(WindowId window) { return window != 0 && ::IsWindow(reinterpret_cast<HWND>(window)) != FALSE; }

void enable_window(WindowId window) { ::EnableWindow(reinterpret_cast<HWND>(window), TRUE); }

// A dialog id is the dialog's handle; the close is posted, never sent, so the
// caller never waits for the dialog's thread.
void post_dialog_close(DialogId dialog) {
  if (dialog != 0) ::PostMessageW(reinterpret_cast<HWND>(dialog), WM_CLOSE, 0, 0);
}

}  // namespace desktop

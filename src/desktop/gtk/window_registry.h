#pragma once

#include <gtk/gtk.h>

#include "desktop/application.h"

namespace desktop::gtk {

// Live windows by id, so that other threads can name a window without holding
// a widget pointer. is_window_alive answers from any thread.
WindowId register_window(GtkWindow* window);
void unregister_window(WindowId id);
// The live window with that id, or null; main thread only.
GtkWindow* find_window(WindowId id);

}  // namespace desktop::gtk

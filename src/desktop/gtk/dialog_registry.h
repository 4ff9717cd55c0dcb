#pragma once

#include <gtk/gtk.h>

#include "desktop/application.h"

namespace desktop::gtk {

// Open dialogs by id, so that other threads can name a dialog without holding
// a widget pointer. Main thread only.
DialogId register_dialog(GtkDialog* dialog);
void unregister_dialog(DialogId id);

}  // namespace desktop::gtk

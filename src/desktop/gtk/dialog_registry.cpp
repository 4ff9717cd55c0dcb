#include "desktop/gtk/dialog_registry.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>

namespace desktop {
namespace gtk {
namespace {

// Touched on the main thread only.
std::unordered_map<DialogId, GtkDialog*>& open_dialogs() {
  static auto* dialogs = new std::unordered_map<DialogId, GtkDialog*>();
  return *dialogs;
}

std::atomic<DialogId> next_id{1};

gboolean close_on_main_thread(gpointer data) {
  const auto id = static_cast<DialogId>(reinterpret_cast<std::uintptr_t>(data));
  const auto it = open_dialogs().find(id);
  if (it != open_dialogs().end()) gtk_dialog_response(it->second, GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

}  // namespace

DialogId register_dialog(GtkDialog* dialog) {
  const DialogId id = next_id.fetch_add(1);
  open_dialogs().emplace(id, dialog);
  return id;
}

void unregister_dialog(DialogId id) { open_dialogs().erase(id); }

}  // namespace gtk

void post_dialog_close(DialogId dialog) {
  if (dialog == 0) return;
  // Always queued: responding inside another handler's emission would destroy
  // the widget under it.
  g_idle_add(gtk::close_on_main_thread, reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(dialog)));
}

}  // namespace desktop

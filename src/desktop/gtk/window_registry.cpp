#include "desktop/gtk/window_registry.h"

#include <mutex>
#include <unordered_map>

namespace desktop {
namespace gtk {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<WindowId, GtkWindow*> windows;  // the pointers are used on the main thread only
  WindowId next_id = 1;
};

// Never destroyed: detached threads may still ask while the process ends.
Registry& registry() {
  static auto* instance = new Registry();
  return *instance;
}

}  // namespace

WindowId register_window(GtkWindow* window) {
  std::lock_guard lock(registry().mutex);
  const WindowId id = registry().next_id++;
  registry().windows.emplace(id, window);
  return id;
}

void unregister_window(WindowId id) {
  std::lock_guard lock(registry().mutex);
  registry().windows.erase(id);
}

GtkWindow* find_window(WindowId id) {
  std::lock_guard lock(registry().mutex);
  const auto it = registry().windows.find(id);
  return it == registry().windows.end() ? nullptr : it->second;
}

}  // namespace gtk

bool is_window_alive(WindowId window) {
  std::lock_guard lock(gtk::registry().mutex);
  return gtk::registry().windows.contains(window);
}

void enable_window(WindowId) {}

}  // namespace desktop

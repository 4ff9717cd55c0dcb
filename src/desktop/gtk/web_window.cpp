/*
 * Builds a toplevel GTK window around one WebKit view and connects the caller's callbacks to its
 * signals. A shared WindowCore links the two sides: the widget's handlers read the callbacks from
 * it, while the returned WebWindow reaches the widget through it. Destroying the widget clears the
 * core's pointers, which is how a WebWindow that outlives its window notices. The core is filled
 * and the handlers are connected before the first page load starts.
 */
#include "desktop/gtk/web_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <utility>

#include "desktop/browser_arguments.h"
#include "desktop/gtk/window_registry.h"

namespace desktop::gtk {
namespace {

// What the widget's signal handlers need; owned by the GtkWindow, so it lives
// exactly as long as the widget does.
struct WindowCore {
  // Handed out by register_window, which counts from 1, so 0 means not registered yet.
  WindowId id = 0;
  GtkWindow* window = nullptr;  // null once destroyed
  // Cleared together with window in on_destroy; evaluate_script tests it before each use.
  WebKitWebView* view = nullptr;
  std::function<bool(std::string_view)> navigation_allowed;
  std::function<bool(std::string_view)> new_window_allowed;
  // Empty until WebWindow::on_close_requested sets it; a close before that goes ahead unasked.
  std::function<void(CloseRequest&)> on_close_requested;
};

using SharedCore = std::shared_ptr<WindowCore>;

// The caller owns the returned reference. Page data and cookies go under "data" and the cache
// under "cache", both inside the window's own data directory.
WebKitWebsiteDataManager* make_data_manager(const WindowSettings& settings) {
  const std::filesystem::path data = settings.data_directory / "data";
  const std::filesystem::path cache = settings.data_directory / "cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (data / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // Without a proxy argument the manager keeps WebKit's default proxy settings.
  if (const auto proxy = proxy_server_argument(settings.additional_browser_arguments)) {
    // Loopback stays direct, as Chromium bypasses it for a proxy switch.
    const gchar* const direct_hosts[] = {"localhost", "127.0.0.1", "::1", nullptr};
    WebKitNetworkProxySettings* proxy_settings = webkit_network_proxy_settings_new(proxy->c_str(), direct_hosts);
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy_settings);
    webkit_network_proxy_settings_free(proxy_settings);
  }
  return manager;
}

// Redirects come here again and frames are not told apart, so the filter
// decides every navigation of every frame.
gboolean on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto* core = static_cast<const WindowCore*>(data);
  // FALSE leaves the decision to WebKit's default handling. That covers the other decision types,
  // and navigations when no filter was given.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !core->navigation_allowed) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request without a URI is refused without asking the filter.
  if (uri != nullptr && core->navigation_allowed(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  // TRUE tells WebKit that the decision has been made here, whether it was use or ignore.
  return TRUE;
}

// Returning no view refuses window.open and links aimed at a new window. This
// layer opens no second window, so the handler's answer cannot change that.
GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* action, gpointer data) {
  const auto* core = static_cast<const WindowCore*>(data);
  if (core->new_window_allowed) {
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    core->new_window_allowed(uri != nullptr ? uri : "");
  }
  return nullptr;
}

// FALSE lets GTK go on to destroy the window, which leads to on_destroy; TRUE keeps it open. The
// request lives on this stack frame, so the handler has to prevent the close before it returns.
gboolean on_delete_event(GtkWidget* /*window*/, GdkEvent* /*event*/, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  if (!core->on_close_requested) return FALSE;
  CloseRequest request;
  core->on_close_requested(request);
  return request.prevented() ? TRUE : FALSE;
}

void on_destroy(GtkWidget* /*window*/, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  // From here on find_window returns null for this id, so a later dialog naming it as owner opens
  // without one.
  unregister_window(core->id);
  core->window = nullptr;
  core->view = nullptr;
}

void on_script_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes over the callback that evaluate_script allocated, so it is freed after its single call.
  std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
  GError* error = nullptr;
  // A failed evaluation returns null and sets error, so only a success has a value to release.
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
    g_object_unref(value);
  }
  const bool ok = error == nullptr;
  g_clear_error(&error);
  (*done)(ok);
}

class WebWindow final : public Window {
 public:
  explicit WebWindow(SharedCore core) : core_(std::move(core)) {}

  WindowId id() const override { return core_->id; }

  void on_close_requested(std::function<void(CloseRequest&)> handler) override {
    core_->on_close_requested = std::move(handler);
  }

  void evaluate_script(std::string script, std::function<void(bool ok)> done) override {
    // With the window gone, done runs at once, before this call returns; otherwise it runs later
    // from the main loop. Callers must cope with both orders.
    if (core_->view == nullptr) {
      done(false);
      return;
    }
    // The script's own value is not wanted, and some values cannot be passed back.
    script += "; void 0";
    webkit_web_view_evaluate_javascript(core_->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, on_script_evaluated,
                                        new std::function<void(bool)>(std::move(done)));
  }

  std::expected<WindowId, std::string> native_handle() const override {
    // The handle is the registry id, not a widget pointer. It is refused after destruction,
    // although id() still returns the old number.
    if (core_->window == nullptr) return std::unexpected("Native window owner unavailable");
    return core_->id;
  }

 private:
  // Shared with the widget, so these methods stay callable after the window is destroyed and
  // dropping the WebWindow does not close it.
  SharedCore core_;
};

}  // namespace

std::expected<std::unique_ptr<Window>, std::string> build_web_window(WindowSettings settings) {
  // The profile must never land relative to the working directory.
  if (!settings.data_directory.is_absolute()) return std::unexpected("Native window unavailable");
  if (settings.dark_theme) {
    // This changes the process-wide GTK settings, so it affects dialogs and message boxes as well,
    // and a later window without dark_theme does not switch it back.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }

  auto core = std::make_shared<WindowCore>();
  core->navigation_allowed = std::move(settings.navigation_allowed);
  core->new_window_allowed = std::move(settings.new_window_allowed);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(window), settings.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  // Both sizes must be positive; a width of 800 with a height of 0 sets no default size at all.
  if (settings.inner_width > 0 && settings.inner_height > 0) {
    gtk_window_set_default_size(GTK_WINDOW(window), settings.inner_width, settings.inner_height);
  }

  WebKitWebsiteDataManager* manager = make_data_manager(settings);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  // The view keeps the context alive and the context keeps the manager, so the local references
  // can go.
  g_object_unref(context);
  g_object_unref(manager);
  gtk_container_add(GTK_CONTAINER(window), view);

  core->window = GTK_WINDOW(window);
  core->view = WEBKIT_WEB_VIEW(view);
  core->id = register_window(core->window);
  // The window gets a strong reference of its own on the heap, which lets the handlers below take
  // the raw core pointer without counting references.
  g_object_set_data_full(G_OBJECT(window), "quenvar-window-core", new SharedCore(core),
                         [](gpointer data) { delete static_cast<SharedCore*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), core.get());
  g_signal_connect(view, "create", G_CALLBACK(on_create), core.get());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), core.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), core.get());

  // The start URL passes through on_decide_policy like any other navigation, so a filter that
  // rejects it leaves the view without that page.
  webkit_web_view_load_uri(core->view, settings.url.c_str());
  gtk_widget_show_all(window);
  return std::make_unique<WebWindow>(std::move(core));
}

}  // namespace desktop::gtk

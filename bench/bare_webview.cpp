// The floor of the shell's window: a bare GTK + WebKitGTK program that opens
// one page with the shell's window size, theme and kind of profile, and does
// nothing else. Usage: bare_webview URL PROFILE_DIR [EXIT_WITH_PID]
// With a process id it exits as soon as that process has ended, as the least
// a window that follows its host's life must do.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

WebKitWebsiteDataManager* make_profile(const std::string& directory) {
  const std::string data = directory + "/data";
  const std::string cache = directory + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (data + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  const gchar* const direct_hosts[] = {"localhost", "127.0.0.1", "::1", nullptr};
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", direct_hosts);
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  return manager;
}

gboolean on_process_end(gint /*fd*/, GIOCondition /*condition*/, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: bare_webview URL PROFILE_DIR [EXIT_WITH_PID]\n");
    return 2;
  }
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  if (argc == 4) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, std::atoi(argv[3]), 0));
    if (pidfd < 0) return 1;
    g_unix_fd_add(pidfd, G_IO_IN, on_process_end, loop);
  }

  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 780);
  WebKitWebsiteDataManager* manager = make_profile(argv[2]);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_object_unref(context);
  g_object_unref(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);

  g_main_loop_run(loop);
  std::fflush(nullptr);
  ::_exit(0);
}

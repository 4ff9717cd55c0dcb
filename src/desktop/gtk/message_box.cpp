#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "desktop/application.h"
#include "desktop/gtk/main_thread.h"

namespace desktop {
namespace gtk {
namespace {

// The only thing the program writes on standard error: a copy of each box, so
// that a headless machine and the tests still see it.
void copy_to_standard_error(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

struct BoxResponse {
  std::function<void()> on_dismissed;
};

void on_box_response(GtkDialog* dialog, gint /*response*/, gpointer data) {
  auto* response = static_cast<BoxResponse*>(data);
  auto on_dismissed = std::move(response->on_dismissed);
  delete response;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  on_dismissed();
}

// Non-modal and without a parent, so the main window stays usable and boxes
// from different threads are dismissed independently.
void open_box(const std::string& caption, const std::string& text, std::function<void()> on_dismissed) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG), FALSE, FALSE, 0);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);

  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  gtk_widget_set_can_default(ok, TRUE);
  gtk_widget_grab_default(ok);
  gtk_widget_grab_focus(ok);

  g_signal_connect(dialog, "response", G_CALLBACK(on_box_response), new BoxResponse{std::move(on_dismissed)});
  gtk_widget_show_all(dialog);
}

// On the main thread the caller's own loop must keep running (timers, the
// window, other boxes) while it waits, so it waits in a nested loop.
void show_on_main_thread(const std::string& caption, const std::string& text) {
  GMainLoop* nested = g_main_loop_new(nullptr, FALSE);
  open_box(caption, text, [nested] { g_main_loop_quit(nested); });
  g_main_loop_run(nested);
  g_main_loop_unref(nested);
}

class Dismissal {
 public:
  void signal() {
    std::lock_guard lock(mutex_);
    dismissed_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return dismissed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool dismissed_ = false;
};

struct PostedBox {
  std::string caption;
  std::string text;
  PendingTicket ticket;
};

gboolean open_posted_box(gpointer data) {
  std::unique_ptr<PostedBox> box(static_cast<PostedBox*>(data));
  // Answered already when the loop stopped before this ran.
  if (is_pending(box->ticket)) {
    open_box(box->caption, box->text, [ticket = box->ticket] { finish_pending(ticket); });
  }
  return G_SOURCE_REMOVE;
}

void show_from_other_thread(std::string caption, std::string text) {
  auto dismissal = std::make_shared<Dismissal>();
  const auto ticket = begin_pending([dismissal] { dismissal->signal(); });
  if (!ticket) return;
  g_idle_add(open_posted_box, new PostedBox{std::move(caption), std::move(text), *ticket});
  dismissal->wait();
}

}  // namespace
}  // namespace gtk

void show_message_box(std::string_view caption, std::string_view text) {
  gtk::copy_to_standard_error(text);
  if (!gtk::gtk_ready()) return;
  // The main thread can always wait in a loop of its own, also at the exit
  // event after the outer loop has returned: the user must see that box.
  if (gtk::on_main_thread()) {
    gtk::show_on_main_thread(std::string(caption), std::string(text));
    return;
  }
  gtk::show_from_other_thread(std::string(caption), std::string(text));
}

}  // namespace desktop

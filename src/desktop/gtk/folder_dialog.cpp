#include "desktop/folder_dialog.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "desktop/gtk/dialog_registry.h"
#include "desktop/gtk/main_thread.h"
#include "desktop/gtk/window_registry.h"
#include "invariant.h"

namespace desktop {
namespace gtk {
namespace {

// Where the waiting thread sleeps until the main thread has its answer.
class DialogWaiter {
 public:
  void set_result(FolderDialogResult result) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
  }
  void wake() {
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
  FolderDialogResult wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_; });
    return std::move(result_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  FolderDialogResult result_;
};

// One dialog from its request to its response; main thread only once posted.
// The waiter's answer is a pending request, so a loop that stops while the
// dialog is open still wakes the waiter (with no choice).
class OpenFolderDialog final : public FolderDialogControl {
 public:
  OpenFolderDialog(FolderDialogOptions options, std::shared_ptr<DialogWaiter> waiter, PendingTicket ticket)
      : options_(std::move(options)), waiter_(std::move(waiter)), ticket_(ticket) {}

  static gboolean show_posted(gpointer data);

  DialogId id() const override { return id_; }
  void end() override { post_dialog_close(id_); }
  std::optional<ScreenRect> owner_rect() const override;
  std::optional<ScreenRect> dialog_rect() const override { return frame_rect(GTK_WIDGET(dialog_)); }
  void move_to(std::int32_t x, std::int32_t y) override { gtk_window_move(GTK_WINDOW(dialog_), x, y); }
  bool bring_to_foreground() override;
  bool start_timer(std::uint32_t id, std::chrono::milliseconds period,
                   std::function<void(FolderDialogControl&)> tick) override;
  void kill_timer(std::uint32_t id) override;

 private:
  struct Timer {
    OpenFolderDialog* dialog;
    std::function<void(FolderDialogControl&)> tick;
  };

  static std::optional<ScreenRect> frame_rect(GtkWidget* widget);
  static gboolean on_timer(gpointer data);
  static void on_map(GtkWidget* widget, gpointer data);
  static void on_response(GtkDialog* dialog, gint response, gpointer data);

  void show();
  void remove_timers();
  FolderDialogResult read_result(gint response) const;

  FolderDialogOptions options_;
  std::shared_ptr<DialogWaiter> waiter_;
  PendingTicket ticket_;
  GtkFileChooserDialog* dialog_ = nullptr;
  DialogId id_ = 0;
  gulong map_handler_ = 0;
  std::map<std::uint32_t, guint> timers_;  // timer id -> its GLib source
};

std::optional<ScreenRect> OpenFolderDialog::frame_rect(GtkWidget* widget) {
  GdkWindow* window = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
  if (window == nullptr) return std::nullopt;
  GdkRectangle frame;
  gdk_window_get_frame_extents(window, &frame);
  return ScreenRect{frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
}

std::optional<ScreenRect> OpenFolderDialog::owner_rect() const {
  GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(dialog_));
  return owner != nullptr ? frame_rect(GTK_WIDGET(owner)) : std::nullopt;
}

bool OpenFolderDialog::bring_to_foreground() {
  gtk_window_present(GTK_WINDOW(dialog_));
  return gtk_window_is_active(GTK_WINDOW(dialog_));
}

bool OpenFolderDialog::start_timer(std::uint32_t id, std::chrono::milliseconds period,
                                   std::function<void(FolderDialogControl&)> tick) {
  kill_timer(id);
  const guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(period.count()), on_timer,
                                          new Timer{this, std::move(tick)},
                                          [](gpointer data) { delete static_cast<Timer*>(data); });
  if (source == 0) return false;
  timers_[id] = source;
  return true;
}

void OpenFolderDialog::kill_timer(std::uint32_t id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // Also safe from the timer's own tick: GLib lets a source be removed while
  // it dispatches.
  g_source_remove(it->second);
  timers_.erase(it);
}

void OpenFolderDialog::remove_timers() {
  for (const auto& [id, source] : timers_) g_source_remove(source);
  timers_.clear();
}

gboolean OpenFolderDialog::on_timer(gpointer data) {
  auto* timer = static_cast<Timer*>(data);
  timer->tick(*timer->dialog);
  return G_SOURCE_CONTINUE;
}

gboolean OpenFolderDialog::show_posted(gpointer data) {
  std::unique_ptr<OpenFolderDialog> open(static_cast<OpenFolderDialog*>(data));
  // Answered already when the loop stopped before this ran.
  if (!is_pending(open->ticket_)) return G_SOURCE_REMOVE;
  open.release()->show();  // the dialog's response handler deletes it
  return G_SOURCE_REMOVE;
}

void OpenFolderDialog::show() {
  // An owner that went meanwhile leaves the dialog without one; it then has
  // nothing to be centred over.
  GtkWindow* owner = find_window(options_.owner);
  GtkWidget* widget = gtk_file_chooser_dialog_new(
      options_.title.c_str(), owner, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, g_dgettext("gtk30", "_Cancel"),
      GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Select"), GTK_RESPONSE_ACCEPT, nullptr);
  dialog_ = GTK_FILE_CHOOSER_DIALOG(widget);
  gtk_window_set_modal(GTK_WINDOW(widget), FALSE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(widget), TRUE);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(widget), FALSE);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(widget), g_get_home_dir());
  id_ = register_dialog(GTK_DIALOG(widget));
  map_handler_ = g_signal_connect(widget, "map", G_CALLBACK(on_map), this);
  g_signal_connect(widget, "response", G_CALLBACK(on_response), this);
  gtk_widget_show(widget);
}

// The first map is the dialog's initialisation.
void OpenFolderDialog::on_map(GtkWidget* widget, gpointer data) {
  auto* open = static_cast<OpenFolderDialog*>(data);
  g_signal_handler_disconnect(widget, open->map_handler_);
  open->map_handler_ = 0;
  // The waiter's borrowed state is gone once it has been answered.
  if (is_pending(open->ticket_) && open->options_.on_initialized) open->options_.on_initialized(*open);
}

FolderDialogResult OpenFolderDialog::read_result(gint response) const {
  // Only an accept: a cancelled chooser still reports its current folder.
  if (response != GTK_RESPONSE_ACCEPT) return {};
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog_));
  if (name == nullptr) return {FolderDialogEnd::PathUnreadable, {}};
  FolderDialogResult result{FolderDialogEnd::Chosen, std::filesystem::path(name)};
  g_free(name);
  return result;
}

void OpenFolderDialog::on_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenFolderDialog> open(static_cast<OpenFolderDialog*>(data));
  // Before the widget goes: no tick may find it destroyed, and no close may
  // be posted to it.
  open->remove_timers();
  unregister_dialog(open->id_);
  if (is_pending(open->ticket_)) {
    if (open->options_.on_ended) open->options_.on_ended();
    open->waiter_->set_result(open->read_result(response));
    // The answer need not wait for the widget's teardown.
    finish_pending(open->ticket_);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace
}  // namespace gtk

FolderDialogResult run_folder_dialog(FolderDialogOptions options) {
  if (gtk::on_main_thread()) invariant_failed("folder dialog awaited on the main thread");
  if (!gtk::gtk_ready()) return {};
  auto waiter = std::make_shared<gtk::DialogWaiter>();
  // Also the fallback when the loop stops first, with no choice set.
  const auto ticket = gtk::begin_pending([waiter] { waiter->wake(); });
  if (!ticket) return {};
  g_idle_add(gtk::OpenFolderDialog::show_posted, new gtk::OpenFolderDialog(std::move(options), waiter, *ticket));
  return waiter->wait();
}

}  // namespace desktop

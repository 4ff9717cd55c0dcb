#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// What other threads need to know about the GTK main thread and its outer
// loop, so that no request ever waits on a loop that will not run again.
namespace desktop::gtk {

// Called once, on the thread where gtk_init_check succeeded.
void mark_gtk_ready();
// True once GTK runs on a display.
bool gtk_ready();
// True on the thread that initialised GTK.
bool on_main_thread();

// The outer loop's life: not started, running, stopped (for good).
void mark_loop_running();
// Marks the loop stopped and answers every pending request with its fallback.
void mark_loop_stopped();
bool loop_stopped();

// A request posted to the main thread that must be answered once: by the
// main thread through finish_pending, or by its fallback when the loop stops
// first. Without a ticket the loop has already stopped and nothing was
// registered.
using PendingTicket = std::uint64_t;
std::optional<PendingTicket> begin_pending(std::function<void()> answer);
// Runs the request's answer unless it was already given; main thread.
void finish_pending(PendingTicket ticket);
// Whether the request still waits for its answer.
bool is_pending(PendingTicket ticket);

}  // namespace desktop::gtk

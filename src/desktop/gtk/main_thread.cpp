/*
 * Keeps one process-wide record of which thread initialised GTK, how far the outer loop has got
 * and which requests still wait for an answer. A request enters through begin_pending and leaves
 * once, through finish_pending or the sweep in mark_loop_stopped; both run its answer after
 * releasing the mutex, so an answer may call back into these functions.
 */
#include "desktop/gtk/main_thread.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace desktop::gtk {
namespace {

enum class LoopPhase { NotStarted, Running, Stopped };

struct MainThreadState {
  std::atomic<bool> gtk_ready{false};
  std::thread::id main_thread;  // written once, before gtk_ready is set

  std::mutex mutex;
  LoopPhase phase = LoopPhase::NotStarted;
  PendingTicket next_ticket = 1;
  std::map<PendingTicket, std::function<void()>> pending;
};

// Never destroyed: detached threads may still ask while the process ends.
MainThreadState& state() {
  static auto* instance = new MainThreadState();
  return *instance;
}

}  // namespace

void mark_gtk_ready() {
  state().main_thread = std::this_thread::get_id();
  state().gtk_ready.store(true);
}

bool gtk_ready() { return state().gtk_ready.load(); }

// The gtk_ready check must come first: main_thread is a plain field, and seeing the flag set
// guarantees that its write is visible.
bool on_main_thread() { return gtk_ready() && std::this_thread::get_id() == state().main_thread; }

void mark_loop_running() {
  std::lock_guard lock(state().mutex);
  state().phase = LoopPhase::Running;
}

void mark_loop_stopped() {
  std::map<PendingTicket, std::function<void()>> unanswered;
  {
    std::lock_guard lock(state().mutex);
    state().phase = LoopPhase::Stopped;
    // Swapped out under the same lock that sets Stopped, so a request is either in this batch or
    // refused by begin_pending.
    unanswered.swap(state().pending);
  }
  for (auto& [ticket, answer] : unanswered) answer();
}

bool loop_stopped() {
  std::lock_guard lock(state().mutex);
  return state().phase == LoopPhase::Stopped;
}

std::optional<PendingTicket> begin_pending(std::function<void()> answer) {
  std::lock_guard lock(state().mutex);
  if (state().phase == LoopPhase::Stopped) return std::nullopt;
  const PendingTicket ticket = state().next_ticket++;
  state().pending.emplace(ticket, std::move(answer));
  return ticket;
}

void finish_pending(PendingTicket ticket) {
  std::function<void()> answer;
  {
    std::lock_guard lock(state().mutex);
    const auto it = state().pending.find(ticket);
    if (it == state().pending.end()) return;
    answer = std::move(it->second);
    // Whoever removes the entry under the lock owns the answer, so a repeated call or a stopping
    // loop finds nothing left to run.
    state().pending.erase(it);
  }
  answer();
}

bool is_pending(PendingTicket ticket) {
  std::lock_guard lock(state().mutex);
  return state().pending.contains(ticket);
}

}  // namespace desktop::gtk

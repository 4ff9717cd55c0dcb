/*
 * Starts a pthread with an optional name and stack size, and either detaches or joins it. The name
 * and body travel to the new thread in a heap object, since a detached start may return before the
 * thread has read them.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <memory>
#include <string>

namespace platform {
namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  if (!start->name.empty()) {
    // Linux allows 15 bytes and the terminator.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  }
  start->body();
  return nullptr;
}

bool start(const ThreadOptions& options, std::function<void()> body, pthread_t* thread) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  bool ok = options.stack_size == 0 || pthread_attr_setstacksize(&attr, options.stack_size) == 0;
  auto data = std::make_unique<Start>(Start{std::string(options.name), std::move(body)});
  // A refused stack size skips the creation, and the unique_ptr then frees the data.
  ok = ok && pthread_create(thread, &attr, thread_main, data.get()) == 0;
  pthread_attr_destroy(&attr);
  // The thread may have deleted the object by now; release only forgets the pointer and never
  // reads through it.
  if (ok) data.release();  // the thread owns it now
  return ok;
}

}  // namespace

bool start_detached_thread(const ThreadOptions& options, std::function<void()> body) {
  pthread_t thread;
  if (!start(options, std::move(body), &thread)) return false;
  pthread_detach(thread);
  return true;
}

bool run_on_thread(const ThreadOptions& options, std::function<void()> body) {
  pthread_t thread;
  if (!start(options, std::move(body), &thread)) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace platform

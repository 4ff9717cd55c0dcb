#include "desktop/gtk/loop_exit.h"

#include <utility>

namespace desktop::gtk {
namespace {

struct PostedRequest {
  std::shared_ptr<LoopExit> exit;
  std::optional<std::int32_t> code;
};

gboolean deliver_request(gpointer data) {
  std::unique_ptr<PostedRequest> posted(static_cast<PostedRequest*>(data));
  posted->exit->request(posted->code);
  return G_SOURCE_REMOVE;
}

}  // namespace

LoopExit::LoopExit() : loop_(g_main_loop_new(nullptr, FALSE)) {}

LoopExit::~LoopExit() { g_main_loop_unref(loop_); }

void LoopExit::post(std::shared_ptr<LoopExit> exit, std::optional<std::int32_t> code) {
  // g_idle_add, not g_main_context_invoke: that would run the request on the
  // calling thread whenever nobody owns the main context.
  g_idle_add(deliver_request, new PostedRequest{std::move(exit), code});
}

void LoopExit::request(std::optional<std::int32_t> code) {
  if (begun_) return;
  begun_ = true;
  code_ = code;
  g_main_loop_quit(loop_);
}

void LoopExit::run() { g_main_loop_run(loop_); }

}  // namespace desktop::gtk

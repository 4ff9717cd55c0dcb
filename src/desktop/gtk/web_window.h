#pragma once

#include <expected>
#include <memory>
#include <string>

#include "desktop/application.h"

namespace desktop::gtk {

// A toplevel window holding one web view with its own data manager; main
// thread only. The window lives until it is closed (a close that its handler
// does not prevent) or the process ends, whatever becomes of the result.
std::expected<std::unique_ptr<Window>, std::string> build_web_window(WindowSettings settings);

}  // namespace desktop::gtk

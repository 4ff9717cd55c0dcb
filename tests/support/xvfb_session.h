#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/running_program.h"
#include "support/temp_dir.h"

// A private X display and desktop session for tests of the real window.
//
//   XvfbSession session;
//   ASSERT_TRUE(session.started()) << session.error();
//   auto shell = session.start({QUENVAR_EXE});
//   auto boxes = session.wait_for_windows("Quenvar 2 Zizazadivadidur", 1, 20s);
//   session.press_key(boxes.at(0), "Return");
//
// - Xvfb is started with -displayfd, so the server picks a free display
//   number itself (choosing one beforehand races between parallel tests), and
//   it is stopped by its process id when the session goes.
// - Each session has its own HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
//   XDG_CACHE_HOME and XDG_RUNTIME_DIR (mode 0700) below a fresh temporary
//   directory (root()).
// - start() runs a program under dbus-run-session (a private session bus that
//   ends with it) with DISPLAY set, NO_AT_BRIDGE=1 and GSETTINGS_BACKEND=memory,
//   WAYLAND_DISPLAY absent and nothing else of this process's environment but
//   PATH and LANG; the program is killed with everything it started when its
//   RunningProgram goes. Its pid() is dbus-run-session's, which does not
//   forward signals: signal the program by the process id it reports itself.
//   Whatever the session's bus started for it ends with the session.
// - Windows are found by their exact title and driven with xdotool (keys) and
//   python3-xlib (a polite close: WM_DELETE_WINDOW, as a window manager's close
//   button sends).
// Every wait is bounded. Tests that use it belong in tests/gui (run serially).
class XvfbSession {
 public:
  XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;
  ~XvfbSession();

  bool started() const { return !display_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }
  const std::filesystem::path& root() const { return dir_.path(); }

  // The environment of a program on this display; extra entries
  // ("NAME=value") are added last and override.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;

  // Starts argv under a private session bus on this display.
  std::unique_ptr<RunningProgram> start(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& extra_environment = {}) const;

  // Runs an X client (xdotool, xprop, xwininfo ...) on this display to its end.
  ProgramResult run_x_client(std::vector<std::string> argv) const;

  // Ids of the mapped windows whose title is exactly title.
  std::vector<std::string> find_windows(std::string_view title) const;
  // Waits until exactly count such windows are mapped and returns them; what
  // is there at the time-out otherwise.
  std::vector<std::string> wait_for_windows(std::string_view title, std::size_t count,
                                            std::chrono::milliseconds timeout) const;
  // Gives the window the keyboard focus and types key (an xdotool key name).
  bool press_key(const std::string& window, std::string_view key) const;
  // Clicks the first mouse button at (x, y) inside the window.
  bool click(const std::string& window, int x, int y) const;
  // Asks the window to close, as a window manager's close button does.
  bool request_close(const std::string& window) const;

 private:
  TempDir dir_;
  std::unique_ptr<RunningProgram> server_;
  std::string display_;
  std::string error_;
};

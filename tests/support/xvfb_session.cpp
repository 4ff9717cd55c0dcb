/*
 * Runs an X server of its own for a test and starts programs in an environment that points to it
 * and to private directories. The constructor starts Xvfb and learns the display number through a
 * pipe; display_ is filled only when that worked, and error_ says why otherwise. Programs from
 * start run inside their own D-Bus session, while the window helpers run short-lived tools against
 * the same display and judge them by output or exit code. The destructor first kills what carries
 * the session's runtime directory, then ends the server.
 */
#include "support/xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/process_scan.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr auto kToolTimeout = 10s;

// Reads the display number that Xvfb writes once it accepts clients.
std::string read_display_number(int fd, milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  std::string text;
  while (text.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= 0ms) return {};
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buffer[32];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // The end of the stream before a newline means that the server went away without reporting. It
    // can show up only because the constructor closes its own write ends before reading.
    if (n <= 0) return {};
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

// Builds a regular expression that matches the whole title and nothing longer. Special characters
// get a backslash, so the dot in "a.b" matches only a dot, and the title "Log" does not find "Log
// in".
std::string title_pattern(std::string_view title) {
  std::string pattern = "^";
  for (char c : title) {
    if (std::string_view(".^$*+?()[]{}|\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern + "$";
}

}  // namespace

XvfbSession::XvfbSession() {
  for (const char* name : {"home", "config", "data", "cache", "runtime"}) {
    std::filesystem::create_directory(dir_ / name);
  }
  // The XDG rules ask for a runtime directory that only its owner can access.
  std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  // The write end must survive exec in Xvfb: a copy without close-on-exec.
  const int report_fd = ::fcntl(pipe_fds[1], F_DUPFD, 3);
  ::close(pipe_fds[1]);
  // The child inherits report_fd under the same number, so that number can be passed as an
  // argument. Duplicating from 3 upwards keeps it clear of 0, 1 and 2, which RunningProgram
  // replaces in the child.
  server_ = std::make_unique<RunningProgram>(
      RunningProgram::Options{.argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(report_fd), "-nolisten", "tcp",
                                       "-screen", "0", "1600x1200x24", "-noreset"},
                              .environment = std::vector<std::string>{"PATH=/usr/bin:/bin"}});
  ::close(report_fd);
  const std::string number = read_display_number(pipe_fds[0], 15s);
  ::close(pipe_fds[0]);
  if (!server_->started() || number.empty()) {
    // One of the two texts is usually empty: error() tells of a failed spawn, standard error of a
    // server that started and gave up.
    error_ = "Xvfb did not start: " + server_->error() + server_->stderr_text();
    return;
  }
  display_ = ":" + number;
}

XvfbSession::~XvfbSession() {
  // Services that the session's bus started on a program's behalf are no
  // descendants of it and can outlive the bus (an accessibility registry
  // was seen to); all of them carry the session's runtime directory.
  kill_processes_with_environment("XDG_RUNTIME_DIR=" + (dir_ / "runtime").string());
  if (server_ && server_->started()) {
    // SIGTERM lets Xvfb remove its lock file and socket, which a kill would leave behind. If it is
    // still running after the wait, the destruction of server_ kills it.
    server_->send_signal(SIGTERM);
    server_->wait_for_exit(5s);
  }
}

std::vector<std::string> XvfbSession::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env{
      "DISPLAY=" + display_,
      "HOME=" + (dir_ / "home").string(),
      "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
      "XDG_DATA_HOME=" + (dir_ / "data").string(),
      "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
      "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
      "NO_AT_BRIDGE=1",
      "GSETTINGS_BACKEND=memory",
  };
  // Only these two are taken from this process, and only if set, so that the desktop of whoever
  // runs the tests does not leak in.
  for (const char* name : {"PATH", "LANG"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  for (const std::string& entry : extra) {
    // The name keeps its '=', so "PATH=/x" replaces "PATH=/bin" but leaves "PATH_INFO=1" alone.
    // Removing the old entry first avoids duplicates, and of two extras with one name the later
    // wins.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
    env.push_back(entry);
  }
  return env;
}

std::unique_ptr<RunningProgram> XvfbSession::start(const std::vector<std::string>& argv,
                                                   const std::vector<std::string>& extra_environment) const {
  // The "--" ends the options of dbus-run-session, so that those in argv reach the program.
  std::vector<std::string> command{"/usr/bin/dbus-run-session", "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return std::make_unique<RunningProgram>(
      RunningProgram::Options{.argv = command, .environment = environment(extra_environment)});
}

ProgramResult XvfbSession::run_x_client(std::vector<std::string> argv) const {
  return run_program({.argv = std::move(argv), .environment = environment()}, kToolTimeout);
}

std::vector<std::string> XvfbSession::find_windows(std::string_view title) const {
  // The exit code is not looked at: a search that prints nothing gives an empty list.
  const ProgramResult result =
      run_x_client({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", title_pattern(title)});
  std::vector<std::string> windows;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) windows.push_back(line);
  }
  return windows;
}

std::vector<std::string> XvfbSession::wait_for_windows(std::string_view title, std::size_t count,
                                                       milliseconds timeout) const {
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    std::vector<std::string> windows = find_windows(title);
    // The count must match exactly, so a count of 0 waits for the windows to go. At the time-out
    // the last list is returned as it is, and the caller has to check its size.
    if (windows.size() == count || steady_clock::now() >= deadline) return windows;
    std::this_thread::sleep_for(100ms);
  }
}

bool XvfbSession::press_key(const std::string& window, std::string_view key) const {
  const ProgramResult result =
      run_x_client({"/usr/bin/xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", std::string(key)});
  // A tool killed at the time-out has no exit code, which compares unequal to 0 and so counts as a
  // failure.
  return result.exit_code == 0;
}

bool XvfbSession::click(const std::string& window, int x, int y) const {
  // With --window the coordinates count from the window's top left corner, not the screen's;
  // button 1 is the left one.
  const ProgramResult result = run_x_client({"/usr/bin/xdotool", "mousemove", "--sync", "--window", window,
                                             std::to_string(x), std::to_string(y), "click", "1"});
  return result.exit_code == 0;
}

bool XvfbSession::request_close(const std::string& window) const {
  const ProgramResult result =
      run_x_client({"/usr/bin/python3", std::string(SOURCE_DIR) + "/tests/support/close_window.py", display_, window});
  return result.exit_code == 0;
}

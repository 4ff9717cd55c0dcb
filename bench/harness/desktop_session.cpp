/*
 * Starts the display, then the bus in the display's environment, and adds the bus address to what
 * later programs get. A step that fails sets error_ and ends the start, so check error() before
 * using environment().
 */
#include "harness/desktop_session.h"

DesktopSession::DesktopSession() {
  if (!display_.started()) {
    error_ = display_.error();
    return;
  }
  // With --nofork the daemon stays the process that Child kills and reaps.
  bus_ = std::make_unique<Child>(
      Child::Options{.argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                     .environment = display_.environment(),
                     .pipe_stdout = true});
  const auto line = bus_->read_line(Clock::now() + std::chrono::seconds(10));
  if (!line || line->first.empty()) {
    error_ = "the session bus did not start";
    return;
  }
  bus_address_ = line->first;
}

std::vector<std::string> DesktopSession::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> all{"DBUS_SESSION_BUS_ADDRESS=" + bus_address_};
  all.insert(all.end(), extra.begin(), extra.end());
  return display_.environment(all);
}

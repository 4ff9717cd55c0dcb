#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/child.h"
#include "support/xvfb_session.h"

// A private display (Xvfb, with its own HOME and XDG folders) and one session
// bus on it for every program of the benchmark. Programs are started directly,
// not under dbus-run-session, so that the measured process is the one started.
class DesktopSession {
 public:
  DesktopSession();

  // Why the session could not start; nothing when it runs.
  const std::optional<std::string>& error() const { return error_; }

  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;

 private:
  XvfbSession display_;
  std::unique_ptr<Child> bus_;
  std::string bus_address_;
  std::optional<std::string> error_;
};

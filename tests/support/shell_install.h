#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

// The shell as it is installed: a copy of the executable in "app", the
// payload beside it (the system's node as its runtime and the given host
// script), and a state directory of its own (mode 0700) below the same
// temporary folder.
class ShellInstall {
 public:
  // host_script: a path below the source tree, "host/native-shell-host.mjs" for one.
  explicit ShellInstall(const std::string& host_script);

  const std::filesystem::path& root() const { return temp_.path(); }
  std::filesystem::path app_dir() const { return temp_ / "app"; }
  std::filesystem::path executable() const { return app_dir() / "quenvar-2-native-dev"; }
  std::filesystem::path payload_dir() const { return app_dir() / "payload"; }
  std::filesystem::path state_dir() const { return temp_ / "state"; }
  std::filesystem::path event_log() const { return temp_ / "events.log"; }

 private:
  TempDir temp_;
};

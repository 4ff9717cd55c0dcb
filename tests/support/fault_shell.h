#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/event_log.h"
#include "support/fault_run.h"
#include "support/running_program.h"
#include "support/shell_install.h"
#include "support/xvfb_session.h"

// The installed shell on a display session, for fault runs. The host is the
// reference host, or the helper fault_host in the runtime's place with the
// given mode (it takes its mode, notes and release from the environment that
// the shell hands on). Every run is marked, so that what is left of its tree
// can be found.
class FaultShell {
 public:
  static constexpr std::string_view kBoxCaption = "Quenvar 2 Zizazadivadidur";
  static constexpr std::string_view kBoxFirstLine = "Quenvar 2 Zizazadivadidur 07e";
  static constexpr std::string_view kDialogTitle = "Escolha a pasta para adotar como mesa";

  // An empty fault mode keeps the reference host.
  explicit FaultShell(const XvfbSession& session, const std::string& fault_mode = {});

  // Starts the shell under a session bus, in the explicit state road (one
  // state directory for every run); the host's notes and events start empty.
  std::unique_ptr<RunningProgram> start(const RunMark& mark) const;

  // The shell's own process: the child of dbus-run-session that runs the copy.
  std::optional<int> shell_pid(const RunningProgram& run, std::chrono::milliseconds timeout) const;

  // fault_host's notes ("label value" lines) and its release.
  std::optional<std::string> wait_for_note(std::string_view label, std::chrono::milliseconds timeout) const;
  void release_host() const;

  // The reference host's events, and its origin once it is ready.
  const EventLog& events() const { return events_; }
  std::optional<std::string> origin() const { return events_.wait_for("ready ", std::chrono::milliseconds(0)); }

  // Waits for the one error box and dismisses it as a user would; false when
  // none appears in time.
  bool dismiss_error_box(std::chrono::milliseconds timeout) const;

 private:
  std::filesystem::path notes() const { return install_.root() / "host.notes"; }

  const XvfbSession& session_;
  const ShellInstall install_;
  const EventLog events_;
  const std::string fault_mode_;
};

// The box text the shell copies to standard error for a message.
std::string box_text(std::string_view message);

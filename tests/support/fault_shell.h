#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/fault_run.h"
#include "support/running_program.h"
#include "support/xvfb_session.h"

// The real shell, installed below a display session's root as an
// installation lays it out: a copy of the executable (it finds its payload
// beside its own resolved path) with payload/runtime/node and
// payload/scripts/native-shell-host.mjs. The host is either the reference
// host on the machine's node or the helper fault_host, whose script file
// then holds its mode. Every run is marked, so that what is left of its
// tree can be found.
class FaultShell {
 public:
  static constexpr std::string_view kBoxCaption = "Quenvar 2 Zizazadivadidur";
  static constexpr std::string_view kBoxFirstLine = "Quenvar 2 Zizazadivadidur 07e";
  static constexpr std::string_view kDialogTitle = "Escolha a pasta para adotar como mesa";

  // An empty fault mode installs the reference host.
  explicit FaultShell(const XvfbSession& session, const std::string& fault_mode = {});

  // Starts the shell on the session's display, under a session bus, in the
  // explicit state road (one state directory for every run).
  std::unique_ptr<RunningProgram> start(const RunMark& mark) const;

  // The shell's own process: the child of dbus-run-session that runs the copy.
  std::optional<int> shell_pid(const RunningProgram& run, std::chrono::milliseconds timeout) const;

  // fault_host's notes ("label value" lines) and its release; a run starts
  // with neither.
  std::string notes() const;
  std::optional<std::string> wait_for_note(std::string_view label, std::chrono::milliseconds timeout) const;
  void release_host() const;

  // The reference host's event log.
  std::string events() const;
  bool wait_for_event(std::string_view line, std::chrono::milliseconds timeout) const;
  // The origin from the log's "ready" line; empty before it.
  std::string origin() const;

  // Waits for the one error box and dismisses it as a user would; false when
  // none appears in time.
  bool dismiss_error_box(std::chrono::milliseconds timeout) const;

 private:
  const XvfbSession& session_;
  std::filesystem::path app_;
  std::filesystem::path script_;
  std::filesystem::path state_;
  std::filesystem::path events_;
};

// The box text the shell copies to standard error for a message.
std::string box_text(std::string_view message);

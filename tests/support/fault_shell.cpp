/*
 * Runs an installed shell on a display session and lets a test steer and watch it. The constructor
 * prepares the install, start clears the files of the previous run and launches the shell, and the
 * waits then poll /proc, the notes file or the display. The install, and with it the state
 * directory, is shared by all runs of one object.
 */
#include "support/fault_shell.h"

#include <sstream>
#include <thread>

#include "support/child_output.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kReferenceHost = "host/native-shell-host.mjs";

// Tries found before looking at the clock, so it is called at least once even with a zero timeout.
template <typename Found>
bool poll_until(std::chrono::milliseconds timeout, Found found, std::chrono::milliseconds period = 20ms) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (found()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(period);
  }
}

}  // namespace

FaultShell::FaultShell(const XvfbSession& session, const std::string& fault_mode)
    : session_(session), install_(std::string(kReferenceHost)), events_(install_.event_log()), fault_mode_(fault_mode) {
  if (fault_mode_.empty()) return;
  // The link can only be created once the name is free; the shell then starts fault_host where it
  // expects its runtime.
  fs::remove(install_.payload_dir() / "runtime/node");
  fs::create_symlink(helper("fault_host"), install_.payload_dir() / "runtime/node");
}

std::unique_ptr<RunningProgram> FaultShell::start(const RunMark& mark) const {
  // Notes or events left from an earlier run would satisfy the next run's waits at once. Removing
  // a file that is not there is no error.
  for (const fs::path& stale : {notes(), fs::path(notes().string() + ".release"), install_.event_log()}) {
    fs::remove(stale);
  }
  // The mark goes to the shell alone, through env, which execs it: the
  // session's bus and the services that it starts are not the shell's tree.
  return session_.start({"/usr/bin/env", mark.entry(), install_.executable().string()},
                        {"QUENVAR_PILOT_STATE_ROOT=" + install_.state_dir().string(),
                         "QUENVAR_NATIVE_HOST_EVENT_LOG=" + install_.event_log().string(),
                         "QUENVAR_FAULT_HOST_MODE=" + fault_mode_, "QUENVAR_FAULT_HOST_NOTES=" + notes().string()});
}

std::optional<int> FaultShell::shell_pid(const RunningProgram& run, std::chrono::milliseconds timeout) const {
  // run.pid() is the bus runner, not the shell, so the shell is looked for among its children.
  const std::string bus_runner = std::to_string(run.pid());
  std::optional<int> found;
  poll_until(
      timeout,
      [&] {
        std::istringstream children(read_file("/proc/" + bus_runner + "/task/" + bus_runner + "/children"));
        for (int pid; children >> pid;) {
          std::error_code ignored;
          // Until env has replaced itself with the shell, the link names another program, and the
          // poll goes on. A child that has already gone gives an empty path, which does not match.
          if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored) == install_.executable()) found = pid;
        }
        return found.has_value();
      },
      1ms);
  return found;
}

std::optional<std::string> FaultShell::wait_for_note(std::string_view label, std::chrono::milliseconds timeout) const {
  // The added space ends the label, so "pid" does not match a line that starts with "pids ".
  return EventLog(notes()).wait_for(std::string(label) + " ", timeout);
}

void FaultShell::release_host() const { write_file(notes().string() + ".release", ""); }

bool FaultShell::dismiss_error_box(std::chrono::milliseconds timeout) const {
  const auto boxes = session_.wait_for_windows(kBoxCaption, 1, timeout);
  // Return is pressed only when exactly one box is found; two boxes give false.
  return boxes.size() == 1 && session_.press_key(boxes[0], "Return");
}

std::string box_text(std::string_view message) {
  return std::string(FaultShell::kBoxFirstLine) + "\n" + std::string(message) + "\n";
}

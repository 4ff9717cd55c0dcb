#include "support/fault_shell.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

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
    : session_(session),
      app_(session.root() / "app"),
      script_(app_ / "payload" / "scripts" / "native-shell-host.mjs"),
      state_(session.root() / "state"),
      events_(session.root() / "events") {
  fs::create_directories(app_ / "payload" / "runtime");
  fs::create_directories(script_.parent_path());
  fs::copy_file(QUENVAR_EXE, app_ / "quenvar-2-native-dev");
  if (fault_mode.empty()) {
    fs::create_symlink(NODE_EXE, app_ / "payload" / "runtime" / "node");
    fs::copy_file(fs::path(SOURCE_DIR) / "host" / "native-shell-host.mjs", script_);
  } else {
    fs::create_symlink(std::string(TEST_HELPERS_DIR) + "/fault_host", app_ / "payload" / "runtime" / "node");
    std::ofstream(script_) << fault_mode << '\n';
  }
  fs::create_directory(state_);
  fs::permissions(state_, fs::perms::owner_all);
}

std::unique_ptr<RunningProgram> FaultShell::start(const RunMark& mark) const {
  std::filesystem::remove(script_.string() + ".notes");
  std::filesystem::remove(script_.string() + ".release");
  return session_.start({(app_ / "quenvar-2-native-dev").string()},
                        {"QUENVAR_PILOT_STATE_ROOT=" + fs::canonical(state_).string(),
                         "QUENVAR_NATIVE_HOST_EVENT_LOG=" + events_.string(), mark.entry()});
}

std::optional<int> FaultShell::shell_pid(const RunningProgram& run, std::chrono::milliseconds timeout) const {
  const std::string bus_runner = std::to_string(run.pid());
  const fs::path copy = app_ / "quenvar-2-native-dev";
  std::optional<int> found;
  poll_until(
      timeout,
      [&] {
        std::istringstream children(read_text("/proc/" + bus_runner + "/task/" + bus_runner + "/children"));
        for (int pid; children >> pid;) {
          std::error_code ignored;
          if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored) == copy) found = pid;
        }
        return found.has_value();
      },
      1ms);
  return found;
}

std::string FaultShell::notes() const { return read_text(script_.string() + ".notes"); }

std::optional<std::string> FaultShell::wait_for_note(std::string_view label, std::chrono::milliseconds timeout) const {
  std::optional<std::string> value;
  poll_until(timeout, [&] {
    std::istringstream lines(notes());
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(std::string(label) + " ")) value = line.substr(label.size() + 1);
    }
    return value.has_value();
  });
  return value;
}

void FaultShell::release_host() const { std::ofstream(script_.string() + ".release").put('\n'); }

std::string FaultShell::events() const { return read_text(events_); }

bool FaultShell::wait_for_event(std::string_view line, std::chrono::milliseconds timeout) const {
  const std::string wanted = "\n" + std::string(line) + "\n";
  return poll_until(timeout, [&] { return ("\n" + events()).find(wanted) != std::string::npos; });
}

std::string FaultShell::origin() const {
  const std::string log = events();
  const auto at = log.find("ready ");
  if (at == std::string::npos) return {};
  return log.substr(at + 6, log.find('\n', at) - at - 6);
}

bool FaultShell::dismiss_error_box(std::chrono::milliseconds timeout) const {
  const auto boxes = session_.wait_for_windows(kBoxCaption, 1, timeout);
  return boxes.size() == 1 && session_.press_key(boxes[0], "Return");
}

std::string box_text(std::string_view message) {
  return std::string(FaultShell::kBoxFirstLine) + "\n" + std::string(message) + "\n";
}

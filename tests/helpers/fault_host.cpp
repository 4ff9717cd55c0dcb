// Stands in for the packaged Node runtime in fault runs: started as
// "<payload>/runtime/node <script> <state> --installed-assets", it ignores the
// script and misbehaves as QUENVAR_FAULT_HOST_MODE says:
//
//   garbage          bytes that are not UTF-8 on standard output, without end,
//                    before any readiness line
//   long-line        one line without end before any readiness line
//   long-record      a readiness record followed by white space without end
//   ready-garbage    readiness, thousands of lines that are no request, one
//                    line that is not UTF-8, then such lines until writes fail
//   ready-long-line  the same with an over-long line in place of the one
//                    that is not UTF-8
//   stderr-flood     standard error, its pipe shrunk to one page (noted as
//                    "stderr-pipe BYTES"), until its writes fail; then readiness
//   stall-input      readiness, then it fills its own standard input, asks
//                    for a folder and never reads again
//
// Standard output and error are flooded from a thread of their own, while
// the main thread reads standard input and exits with 0 at "shutdown" or at
// its end. Once a flood breaks (the shell closed its end), the host notes
// "stdout-broken BYTES" or "stderr-broken BYTES" in the file that
// QUENVAR_FAULT_HOST_NOTES names and exits with 0 when that name with
// ".release" appended appears. The readiness record names a loopback port
// that accepts connections and never answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kSafetyLimit = 60s;
constexpr int kSkippedLines = 3000;

std::string notes_path;

void note(const std::string& label, const std::string& value) {
  std::ofstream(notes_path, std::ios::app) << label << ' ' << value << std::endl;
}

// The bytes accepted before a write failed; never returns while they are.
std::size_t write_until_broken(int fd, std::string_view chunk) {
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::write(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

[[noreturn]] void exit_when_released() {
  const auto deadline = std::chrono::steady_clock::now() + kSafetyLimit;
  while (!std::filesystem::exists(notes_path + ".release")) {
    if (std::chrono::steady_clock::now() >= deadline) ::_exit(3);
    std::this_thread::sleep_for(10ms);
  }
  ::_exit(0);
}

// A port that completes connections in its backlog; it stays open with the
// process.
int listening_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::_exit(4);
  }
  return ntohs(address.sin_port);
}

std::string readiness_record() {
  const char* instance = std::getenv("QUENVAR_NATIVE_INSTANCE");
  return R"({"version":1,"instance":")" + std::string(instance ? instance : "") + R"(","origin":"http://127.0.0.1:)" +
         std::to_string(listening_port()) + "\"}";
}

// Lines that break the protocol's rules but not the channel: each is skipped.
std::string skipped_lines() {
  static constexpr std::string_view kLines[] = {
      "\n",
      "hello\n",
      "{}\n",
      "[1,2,3]\n",
      R"({"type":"pick-directory"})"
      "\n",
      R"({"type":"pick-file","id":"x"})"
      "\n",
      R"({"type":"pick-directory","id":"two words"})"
      "\n",
      R"({"type":"pick-directory","id":"a","id":"a"})"
      "\n",
      "\xEF\xBB\xBF{\"type\":\"pick-directory\",\"id\":\"bom\"}\n",
  };
  std::string lines;
  for (int i = 0; i < kSkippedLines; ++i) lines += kLines[i % std::size(kLines)];
  lines += std::string(4000, ' ') + "{}\n";  // long, but within the limit
  return lines;
}

void flood_after_readiness(std::string_view breaker) {
  std::string opening = readiness_record() + "\n" + skipped_lines() + std::string(breaker);
  if (!write_all(1, opening)) {
    note("stdout-broken", "0");
    exit_when_released();
  }
  note("stdout-broken", std::to_string(opening.size() + write_until_broken(1, "{}\nhello\n")));
  exit_when_released();
}

void flood(const std::string& mode) {
  if (mode == "garbage") {
    note("stdout-broken", std::to_string(write_until_broken(1, "\xFF\xFE not text \x80\xC3\n")));
  } else if (mode == "long-line") {
    note("stdout-broken", std::to_string(write_until_broken(1, std::string(1024, 'x'))));
  } else if (mode == "long-record") {
    const std::string record = readiness_record();
    if (write_all(1, record)) note("stdout-broken", std::to_string(write_until_broken(1, std::string(1024, ' '))));
  } else if (mode == "ready-garbage") {
    flood_after_readiness("\xC3(not UTF-8\n");
  } else if (mode == "ready-long-line") {
    flood_after_readiness(std::string(5000, 'x') + "\n");
  } else if (mode == "stderr-flood") {
    // One page, so that what the shell read shows in what it took.
    const int capacity = ::fcntl(2, F_SETPIPE_SZ, 4096);
    if (capacity < 0) ::_exit(9);
    note("stderr-pipe", std::to_string(capacity));
    note("stderr-broken", std::to_string(write_until_broken(2, std::string(1000, 'e'))));
    if (write_all(1, readiness_record() + "\n")) exit_when_released();
  }
}

// Shrinks its own input pipe to one page and fills it through /proc, so that
// the shell's next write finds no room.
void stall_input() {
  if (!write_all(1, readiness_record() + "\n")) ::_exit(5);
  if (::fcntl(0, F_SETPIPE_SZ, 4096) < 0) ::_exit(6);
  const int writer = ::open("/proc/self/fd/0", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer < 0) ::_exit(7);
  const char filler[256] = {};
  while (::write(writer, filler, sizeof filler) > 0) {
  }
  ::close(writer);
  if (!write_all(1, "{\"type\":\"pick-directory\",\"id\":\"stalled\"}\n")) ::_exit(8);
  note("stalled", "input");
  std::this_thread::sleep_for(kSafetyLimit);
  ::_exit(3);
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);  // a closed stream fails the write instead
  const char* mode_value = std::getenv("QUENVAR_FAULT_HOST_MODE");
  const char* notes_value = std::getenv("QUENVAR_FAULT_HOST_NOTES");
  if (mode_value == nullptr || notes_value == nullptr) return 2;
  notes_path = notes_value;
  const std::string mode = mode_value;
  if (mode == "stall-input") stall_input();
  std::thread(flood, mode).detach();
  std::string input;
  char buffer[256];
  for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) {
    input.append(buffer, static_cast<std::size_t>(n));
    if (input.find("shutdown\n") != std::string::npos) break;
  }
  ::_exit(0);
}

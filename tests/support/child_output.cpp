/*
 * Reads a child's pipe line by line under time limits and collects announced numbers until a
 * "ready" line. LineReader::next serves lines from a buffer that fill tops up in chunks. Each
 * public call fixes its deadline on entry, so a slow trickle of bytes cannot extend the wait.
 */
#include "support/child_output.h"

#include <poll.h>

#include <cstdlib>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

}  // namespace

// False covers the deadline, a poll or read error and the end of the stream alike. A partial line
// stays in buffer_.
bool LineReader::fill(steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd event{pipe_.native(), POLLIN, 0};
  if (::poll(&event, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[4096];
  auto n = pipe_.read(chunk);
  if (!n || *n == 0) return false;
  buffer_.append(chunk, *n);
  return true;
}

std::optional<std::string> LineReader::next(milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    const auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      // Keeps what follows the newline: after "a\nb\n" arrives in one chunk, the next call returns
      // "b" without reading the pipe.
      buffer_.erase(0, end + 1);
      return line;
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

// Throws away what it reads instead of buffering it, so lines still wanted must be taken first.
bool LineReader::ends_within(milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    pollfd event{pipe_.native(), POLLIN, 0};
    const auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0 || ::poll(&event, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    auto n = pipe_.read(chunk);
    if (!n) return false;
    if (*n == 0) return true;
  }
}

// The lines "port 10", "port 20" and "ready" give port the values 10 and 20. Lines without a blank
// are skipped, text that is not a number counts as 0, and without "ready" the collected values are
// dropped.
std::optional<Announcements> read_announcements(LineReader& reader, milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  Announcements values;
  while (auto line = reader.next(std::chrono::ceil<milliseconds>(deadline - steady_clock::now()))) {
    if (*line == "ready") return values;
    const auto blank = line->find(' ');
    if (blank != std::string::npos) values[line->substr(0, blank)].push_back(std::atoi(line->c_str() + blank + 1));
  }
  return std::nullopt;
}

std::string helper(const std::string& name) { return std::string(TEST_HELPERS_DIR) + "/" + name; }

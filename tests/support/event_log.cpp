/*
 * Reads the log afresh from disk on every query, so lines appended by another process show up on
 * the next look. wait_for polls through lines_starting, which filters what lines returns; a file
 * that does not exist yet counts as empty.
 */
#include "support/event_log.h"

#include <fstream>
#include <thread>

std::vector<std::string> EventLog::lines() const {
  std::vector<std::string> lines;
  std::ifstream file(path_);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> EventLog::lines_starting(std::string_view prefix) const {
  std::vector<std::string> matching;
  for (std::string& line : lines()) {
    if (line.starts_with(prefix)) matching.push_back(std::move(line));
  }
  return matching;
}

std::optional<std::string> EventLog::wait_for(std::string_view prefix, std::chrono::milliseconds timeout,
                                              std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto matching = lines_starting(prefix);
    if (matching.size() >= count) return matching[count - 1].substr(prefix.size());
    // Checked after the look, so a zero timeout still reads the file once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

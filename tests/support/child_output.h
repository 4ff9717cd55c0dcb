#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pipe.h"

// Reads a child's output line by line, every read bounded by a timeout.
class LineReader {
 public:
  explicit LineReader(platform::Pipe pipe) : pipe_(std::move(pipe)) {}

  // The next line without its line feed; nullopt at the end of the stream or
  // when the timeout passes first.
  std::optional<std::string> next(std::chrono::milliseconds timeout);
  // True when the stream ends before the timeout (unread lines are dropped).
  bool ends_within(std::chrono::milliseconds timeout);

 private:
  // false: end of stream or timeout.
  bool fill(std::chrono::steady_clock::time_point deadline);

  platform::Pipe pipe_;
  std::string buffer_;
};

// The helpers' announcements: the lines "<label> N" up to the line "ready",
// values by label; nullopt when "ready" does not come within the timeout.
using Announcements = std::map<std::string, std::vector<int>>;
std::optional<Announcements> read_announcements(LineReader& reader, std::chrono::milliseconds timeout);

// The path of a test helper program.
std::string helper(const std::string& name);

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A file that a test host appends one line per event to.
class EventLog {
 public:
  explicit EventLog(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  std::vector<std::string> lines() const;
  // The lines that begin with prefix, in order.
  std::vector<std::string> lines_starting(std::string_view prefix) const;
  // Waits until count lines begin with prefix and returns the last of them
  // without the prefix; nothing at the time-out.
  std::optional<std::string> wait_for(std::string_view prefix, std::chrono::milliseconds timeout,
                                      std::size_t count = 1) const;

 private:
  std::filesystem::path path_;
};

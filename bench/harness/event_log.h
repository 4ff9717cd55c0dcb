#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/child.h"

// The lines appended to a file, each with the time it was seen: the file is
// watched with inotify, so a line is timed within a wake-up of its write.
class EventLog {
 public:
  // Creates the file empty (it must not exist) and starts watching it.
  explicit EventLog(std::filesystem::path path);
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  ~EventLog();

  const std::filesystem::path& path() const { return path_; }

  struct Line {
    std::string text;
    Clock::time_point seen;
  };

  // The first line for which match holds; nothing at the deadline, or once
  // the watched process (when given) has ended without such a line.
  std::optional<Line> wait_for(const std::function<bool(const std::string&)>& match, Clock::time_point deadline,
                               const ProcessWatch* writer = nullptr);

 private:
  void take_new_lines();

  std::filesystem::path path_;
  int inotify_fd_ = -1;
  int file_fd_ = -1;
  std::string partial_;
  std::vector<Line> lines_;
};

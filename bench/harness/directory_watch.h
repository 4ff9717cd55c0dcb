#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness/child.h"

// Files closed after writing in one directory, timed with inotify.
class DirectoryWatch {
 public:
  explicit DirectoryWatch(std::filesystem::path directory);
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;
  ~DirectoryWatch();

  // When the file of that name was first closed after writing; nothing at the
  // deadline. A close seen earlier, while waiting for another name, counts.
  std::optional<Clock::time_point> wait_for_written(const std::string& name, Clock::time_point deadline);

 private:
  int fd_ = -1;
  std::vector<std::pair<std::string, Clock::time_point>> written_;
};

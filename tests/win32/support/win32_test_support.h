#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// What the Windows tests share: the programs they start, which lie beside the
// test program, temporary folders and small file helpers.

// The executable, and a helper by its name without ".exe".
std::filesystem::path quenvar_exe();
std::filesystem::path helper_exe(std::string_view name);

// Wine names itself through an export of its ntdll.
bool running_under_wine();

// Whether windows can be shown: always on Windows, under Wine only with an X
// display.
bool display_available();

// A fresh folder below the system's temporary folder (a real C:\ path), removed
// with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

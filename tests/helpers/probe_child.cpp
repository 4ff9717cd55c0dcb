// Prints what it was given, one item a line: "pid N", "arg HEX" for each
// argument after argv[0], "env HEX" for each environment entry, "fd N" for
// each open descriptor, and the signal masks of /proc/self/status
// ("SigBlk:", "SigIgn:").
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void print_hex(const char* label, const char* text) {
  std::printf("%s ", label);
  for (const char* p = text; *p != '\0'; ++p) std::printf("%02x", static_cast<unsigned char>(*p));
  std::printf("\n");
}

void print_descriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) std::exit(2);
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) std::printf("fd %d\n", fd);
  }
  closedir(dir);
}

void print_signal_masks() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) std::printf("%s\n", line.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("pid %d\n", static_cast<int>(getpid()));
  for (int i = 1; i < argc; ++i) print_hex("arg", argv[i]);
  for (char** entry = environ; *entry != nullptr; ++entry) print_hex("env", *entry);
  print_descriptors();
  print_signal_masks();
  return 0;
}

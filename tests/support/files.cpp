#include "support/files.h"

#include <fstream>
#include <iterator>

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void write_file(const std::filesystem::path& path, std::string_view content,
                std::optional<std::filesystem::perms> mode) {
  std::ofstream(path, std::ios::binary) << content;
  if (mode) std::filesystem::permissions(path, *mode);
}

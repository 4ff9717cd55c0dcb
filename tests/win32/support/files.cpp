/*
 * Reads and writes whole files in binary mode, so line ends stay as they are; a file that cannot
 * be opened reads as an empty string.
 */
#include "support/files.h"

#include <fstream>
#include <iterator>

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, std::string_view content,
                std::optional<std::filesystem::perms> mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  if (mode) std::filesystem::permissions(path, *mode);
}

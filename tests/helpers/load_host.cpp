// A host under load: writes the whole file named by its first argument to
// standard output and closes it, while it copies all that it reads on
// standard input to the file named by its second argument. Reading and
// writing at once, it never lets either pipe fill up for want of a reader.
// Exits with 0 at the end of its input, written or not.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

void write_then_close(std::string bytes) {
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const ssize_t n = ::write(1, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  // Nothing that goes wrong may keep it running for long.
  ::alarm(120);
  std::ifstream lines_file(argv[1], std::ios::binary);
  std::string lines{std::istreambuf_iterator<char>(lines_file), {}};
  FILE* record = std::fopen(argv[2], "w");
  if (record == nullptr) return 3;
  std::thread(write_then_close, std::move(lines)).detach();
  char buffer[4096];
  for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;) {
    std::fwrite(buffer, 1, static_cast<std::size_t>(n), record);
  }
  return std::fclose(record) == 0 ? 0 : 4;
}

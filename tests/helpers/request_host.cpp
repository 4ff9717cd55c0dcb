// A host that writes what its script says on its standard output and records
// every line it reads on its standard input. Arguments: the record file, then
// the steps, in order:
//   write:HEX      write these bytes to standard output
//   await:N        read standard input until N lines in all have been read
//   close-output   close standard output
//   exit:CODE      exit at once with CODE
// After the last step it reads standard input to its end and exits with 0.
// The record file gets each line read, without its line feed, as soon as it
// is read, then "<end>" at the end of the input.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "support/hex.h"

namespace {

int record_fd = -1;
std::string pending;  // input read but not yet ended by a line feed
int lines_read = 0;

void record(std::string_view text) {
  std::string line(text);
  line += '\n';
  if (write(record_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(91);
}

// Reads once; false at the end of the input.
bool read_some() {
  char buffer[4096];
  const ssize_t n = read(0, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending.append(buffer, static_cast<std::size_t>(n));
  for (std::size_t feed; (feed = pending.find('\n')) != std::string::npos;) {
    record(std::string_view(pending).substr(0, feed));
    pending.erase(0, feed + 1);
    lines_read += 1;
  }
  return true;
}

void write_all(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
    if (n <= 0) _exit(92);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // Nothing that goes wrong may keep it running for long.
  alarm(60);
  record_fd = open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (record_fd < 0) return 90;
  for (int i = 2; i < argc; ++i) {
    const std::string_view step = argv[i];
    if (step.starts_with("write:")) {
      write_all(unhex(step.substr(6)));
    } else if (step.starts_with("await:")) {
      const int wanted = std::atoi(argv[i] + 6);
      while (lines_read < wanted && read_some()) {
      }
    } else if (step == "close-output") {
      close(1);
    } else if (step.starts_with("exit:")) {
      _exit(std::atoi(argv[i] + 5));
    } else {
      return 2;
    }
  }
  while (read_some()) {
  }
  record("<end>");
  return 0;
}

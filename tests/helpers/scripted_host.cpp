// Stands in for the packaged Node runtime: started as "<payload>/runtime/node
// <script> <state> --installed-assets", it runs the script file's steps, one
// a line, then reads its standard input to the end and exits 0.
//
//   out HEX             write the bytes to standard output in one write
//   out-padded N HEX    the same, with spaces before the last byte up to N bytes
//   err HEX             write the bytes to standard error
//   err-until-broken    write standard error until a write fails; note the total
//   close-out           close standard output
//   holder              fork a copy that sleeps holding every stream
//   holder-err          the same, holding standard error alone
//   env                 note the arguments and the environment
//   sleep MS | exit CODE
//
// In the bytes, "@INSTANCE@" becomes QUENVAR_NATIVE_INSTANCE. Notes go to
// "<script>.notes", one "label value" a line: "host PID", "holder PID",
// "arg HEX", "env HEX", "stderr-broken BYTES".
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/hex.h"

namespace {

std::string notes_path;

void note(const std::string& label, const std::string& value) {
  std::ofstream(notes_path, std::ios::app) << label << ' ' << value << '\n';
}

std::string with_instance(std::string bytes) {
  const char* instance = std::getenv("QUENVAR_NATIVE_INSTANCE");
  const std::string marker = "@INSTANCE@";
  for (std::size_t at; (at = bytes.find(marker)) != std::string::npos;) {
    bytes.replace(at, marker.size(), instance ? instance : "");
  }
  return bytes;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void fork_holder(bool stderr_only) {
  const pid_t holder = ::fork();
  if (holder == 0) {
    if (stderr_only) {
      ::close(0);
      ::close(1);
    }
    ::sleep(60);
    ::_exit(0);
  }
  note("holder", std::to_string(holder));
}

void note_command(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) note("arg", hex(argv[i]));
  for (char** entry = environ; *entry != nullptr; ++entry) note("env", hex(*entry));
}

void write_until_broken(int fd) {
  const std::string chunk(1024, 'e');
  std::size_t total = 0;
  while (write_all(fd, chunk)) total += chunk.size();
  note("stderr-broken", std::to_string(total));
}

void run_step(const std::string& line, int argc, char** argv) {
  std::istringstream words(line);
  std::string verb, first, second;
  words >> verb >> first >> second;
  if (verb == "out") write_all(1, with_instance(unhex(first)));
  if (verb == "out-padded") {
    std::string bytes = with_instance(unhex(second));
    const std::size_t size = std::stoul(first);
    if (!bytes.empty() && bytes.size() < size) bytes.insert(bytes.size() - 1, size - bytes.size(), ' ');
    write_all(1, bytes);
  }
  if (verb == "err") write_all(2, unhex(first));
  if (verb == "err-until-broken") write_until_broken(2);
  if (verb == "close-out") ::close(1);
  if (verb == "holder" || verb == "holder-err") fork_holder(verb == "holder-err");
  if (verb == "env") note_command(argc, argv);
  if (verb == "sleep") ::usleep(static_cast<useconds_t>(std::stoul(first) * 1000));
  if (verb == "exit") ::_exit(std::stoi(first));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ::signal(SIGPIPE, SIG_IGN);  // a closed stream fails the write instead
  notes_path = std::string(argv[1]) + ".notes";
  note("host", std::to_string(::getpid()));
  std::ifstream script(argv[1]);
  for (std::string line; std::getline(script, line);) run_step(line, argc, argv);
  char buffer[256];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}

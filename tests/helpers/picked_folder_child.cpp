// Runs the picked-folder check where the test process cannot:
//   picked_folder_child as-nobody PATH...
//     drops to uid and gid 65534 when run as root, prints "euid:<n>", then
//     one reply line per path;
//   picked_folder_child read-only-bind PATH
//     in a private mount namespace, bind-mounts PATH on itself and prints its
//     reply, then remounts it read-only and prints its reply again; the
//     mounts end with the process.
// A reply line is the status, and for "selected" a space and the path.
// Prints "skip:<reason>" when the system does not permit the setup, and
// "fail:<reason>" with exit code 1 on any other failure.
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "picked_folder_check.h"

namespace {

void print(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void print_reply(const char* path) {
  const PickerReply reply = check_picked_path(path);
  std::string line(status_text(reply.status));
  if (reply.status == PickerStatus::Selected) line += " " + reply.path;
  print(line);
}

int failed(const char* step) {
  print(std::string("fail:") + step + ": " + std::strerror(errno));
  return 1;
}

// Not permitted here (no capability, a seccomp filter): the test skips.
int failed_or_skipped(const char* step) {
  if (errno == EPERM || errno == EACCES) {
    print(std::string("skip:") + step + " not permitted: " + std::strerror(errno));
    return 0;
  }
  return failed(step);
}

constexpr unsigned kNobody = 65534;

int as_nobody(int count, char** paths) {
  if (::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0) return failed("setgroups");
    if (::setresgid(kNobody, kNobody, kNobody) != 0) return failed("setresgid");
    if (::setresuid(kNobody, kNobody, kNobody) != 0) return failed("setresuid");
  }
  print("euid:" + std::to_string(::geteuid()));
  for (int i = 0; i < count; ++i) print_reply(paths[i]);
  return 0;
}

int read_only_bind(const char* path) {
  if (::unshare(CLONE_NEWNS) != 0) return failed_or_skipped("unshare(CLONE_NEWNS)");
  // Private first, so that nothing mounted here propagates back.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed_or_skipped("private mounts");
  if (::mount(path, path, nullptr, MS_BIND, nullptr) != 0) return failed_or_skipped("bind mount");
  print_reply(path);
  if (::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return failed_or_skipped("read-only remount");
  }
  print_reply(path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "as-nobody") return as_nobody(argc - 2, argv + 2);
  if (mode == "read-only-bind" && argc == 3) return read_only_bind(argv[2]);
  print("fail:usage: picked_folder_child as-nobody PATH... | read-only-bind PATH");
  return 1;
}

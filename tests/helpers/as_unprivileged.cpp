// Runs a program (argv[1] on) as the user "nobody" when started as root, as
// the caller otherwise, so that a refused file access can be made real.
#include <grp.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  constexpr uid_t kNobody = 65534;
  if (argc < 2) return 2;
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    std::perror("as_unprivileged");
    return 126;
  }
  execv(argv[1], argv + 1);
  std::perror("as_unprivileged: exec");
  return 127;
}

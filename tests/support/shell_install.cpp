#include "support/shell_install.h"

namespace fs = std::filesystem;

ShellInstall::ShellInstall(const std::string& host_script) {
  fs::create_directories(payload_dir() / "runtime");
  fs::create_directories(payload_dir() / "scripts");
  // A copy, not a link: the shell finds its payload beside its resolved path.
  fs::copy_file(QUENVAR_EXE, executable());
  fs::create_symlink(NODE_EXE, payload_dir() / "runtime/node");
  fs::copy_file(fs::path(SOURCE_DIR) / host_script, payload_dir() / "scripts/native-shell-host.mjs");
  fs::create_directory(state_dir());
  fs::permissions(state_dir(), fs::perms::owner_all);
}

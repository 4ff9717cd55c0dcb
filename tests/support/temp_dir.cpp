#include "support/temp_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

#include "invariant.h"

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quenvar-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) invariant_failed("mkdtemp failed");
  // Canonical, so that tests compare against the form the program reports.
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

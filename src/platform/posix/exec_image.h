#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process.h"

namespace platform {

// Path, argv and envp of one execve, built in full before any fork: after the
// fork the child only reads them. Moving keeps the pointers valid, since they
// point into the heap blocks of the string vectors, which a move hands over.
class ExecImage {
 public:
  // The environment is the caller's at this moment with the command's changes
  // applied in order. A relative program, a NUL byte anywhere, or a variable
  // name that is empty or holds '=' is errc::invalid_argument.
  static std::expected<ExecImage, std::error_code> build(const ProcessCommand& command);

  const char* path() const { return argv_strings_.front().c_str(); }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  ExecImage(std::vector<std::string> argv, std::vector<std::string> environment);

  std::vector<std::string> argv_strings_;
  std::vector<std::string> env_strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace platform

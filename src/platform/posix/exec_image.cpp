/*
 * Turns a ProcessCommand into the path, argument and environment arrays that execve takes. The
 * whole command is checked before anything is copied; the changes then go into a copy of the
 * process's environment, and the constructor builds null-terminated pointer arrays over the
 * finished strings. Those strings must not change afterwards, because the arrays point into them.
 */
#include "platform/posix/exec_image.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace platform {
namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool valid_change(const EnvironmentChange& change) {
  // A '=' in the name would shift the split: name "A=B" with value "C" would read as A set to
  // "B=C".
  return !change.name.empty() && change.name.find('=') == std::string::npos && !has_nul(change.name) &&
         !(change.value && has_nul(*change.value));
}

bool names_variable(std::string_view entry, std::string_view name) {
  // The '=' test keeps PATH from matching "PATHEXT=x".
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

std::vector<std::string> inherited_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

void apply(std::vector<std::string>& entries, const EnvironmentChange& change) {
  // Duplicates go too: with "A=1" inherited, a change to 2 leaves only "A=2", and one without a
  // value leaves no A.
  std::erase_if(entries, [&](const std::string& entry) { return names_variable(entry, change.name); });
  if (change.value) entries.push_back(change.name + "=" + *change.value);
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::expected<ExecImage, std::error_code> ExecImage::build(const ProcessCommand& command) {
  const auto invalid = std::unexpected(std::make_error_code(std::errc::invalid_argument));
  const std::string& program = command.program.native();
  if (!command.program.is_absolute() || has_nul(program)) return invalid;
  if (std::ranges::any_of(command.arguments, has_nul)) return invalid;
  if (!std::ranges::all_of(command.environment, valid_change)) return invalid;

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  std::vector<std::string> environment = inherited_environment();
  for (const EnvironmentChange& change : command.environment) apply(environment, change);
  return ExecImage(std::move(argv), std::move(environment));
}

// Members initialise in declaration order, so the string vectors must stay declared before the
// pointer vectors built from them.
ExecImage::ExecImage(std::vector<std::string> argv, std::vector<std::string> environment)
    : argv_strings_(std::move(argv)),
      env_strings_(std::move(environment)),
      argv_(pointers_to(argv_strings_)),
      envp_(pointers_to(env_strings_)) {}

}  // namespace platform

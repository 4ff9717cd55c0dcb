/*
 * Decides whether this process is a role or the shell, and runs the role. role_dispatch looks only
 * at the argument after the first and passes what follows the switch to run_role, which checks
 * both paths before the supervisor or the worker gets them.
 */
#include "role_dispatch.h"

#include "claude_supervisor.h"
#include "invariant.h"
#include "platform/os_string.h"
#include "platform/path_forms.h"
#include "platform/process_arguments.h"
#include "utf8.h"

namespace {

std::unexpected<std::error_code> invalid_input() {
  return std::unexpected(std::make_error_code(std::errc::invalid_argument));
}

bool is_role_switch(const std::string& argument) {
  return is_valid_utf8(argument) && (argument == kSupervisorSwitch || argument == kWorkerSwitch);
}

}  // namespace

std::optional<std::int32_t> role_dispatch() {
  const auto arguments = platform::process_arguments();
  // Guessing the shell here could run it in place of a role that was asked for.
  if (!arguments) invariant_failed("cannot read the process's arguments");
  // An unknown argument is no error: it means the shell, just as no argument does.
  if (arguments->size() < 2 || !is_role_switch((*arguments)[1])) return std::nullopt;
  const RoleResult result = run_role(std::span(*arguments).subspan(2), (*arguments)[1]);
  // The error code is dropped here; a refused path and a failed role give the same exit code.
  return result.value_or(kRoleErrorExitCode);
}

RoleResult run_role(std::span<const std::string> arguments, std::string_view role_switch) {
  // This also makes the two reads and begin() + 2 below valid; with exactly two arguments the
  // target gets none.
  if (arguments.size() < 2) return invalid_input();
  const std::filesystem::path marker_directory = platform::path_from_os_string(arguments[0]);
  const std::filesystem::path target = platform::path_from_os_string(arguments[1]);
  if (!platform::is_absolute_path(marker_directory) || !platform::is_existing_directory(marker_directory) ||
      !platform::is_absolute_path(target) || !platform::is_existing_file(target)) {
    return invalid_input();
  }
  const std::vector<std::string> target_arguments(arguments.begin() + 2, arguments.end());
  // role_dispatch lets only the two switches through, so what is not the supervisor is the worker.
  if (role_switch == kSupervisorSwitch) return run_supervisor(marker_directory, target, target_arguments);
  return run_worker(marker_directory, target, target_arguments);
}

platform::ProcessCommand hidden_command(const std::filesystem::path& program) {
  return platform::ProcessCommand{.program = program,
                                  .arguments = {},
                                  .environment = {},
                                  .streams = platform::StandardStreams::Inherit,
                                  .contained = false};
}

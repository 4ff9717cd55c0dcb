#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/process.h"

inline constexpr std::string_view kSupervisorSwitch = "--quenvar-claude-supervisor-v1";
inline constexpr std::string_view kWorkerSwitch = "--quenvar-claude-worker-v1";

// Every role error ends the process with this code, silently.
inline constexpr std::int32_t kRoleErrorExitCode = 120;

// A finished role's exit code, or the error that ended it (no text).
using RoleResult = std::expected<std::int32_t, std::error_code>;

// Reads the process's arguments and, when the first names a role, runs it:
// the role's exit code, or nothing when the process is the shell.
std::optional<std::int32_t> role_dispatch();

// The arguments after the role switch: the marker directory, the target path
// and the target's arguments. Both paths are used exactly as given.
RoleResult run_role(std::span<const std::string> arguments, std::string_view role_switch);

// The program with no arguments yet, the caller's standard streams,
// environment and current directory, started plain.
platform::ProcessCommand hidden_command(const std::filesystem::path& program);

#pragma once

#include <string_view>

// Start-up failure texts that more than one step can give. They are the keys
// of the message table, so each must stay exactly as written.

inline constexpr std::string_view kHostEntryUnavailable = "Native host entry unavailable";
inline constexpr std::string_view kPackagedNodeUnavailable =
    "Packaged Node unavailable; reinstall development candidate";
inline constexpr std::string_view kCannotLaunchHost = "Cannot launch packaged Node host";
inline constexpr std::string_view kStateRootError = "Cannot open dedicated synthetic state";
inline constexpr std::string_view kReadinessDelayed = "Host readiness unavailable or delayed; reopen candidate";
inline constexpr std::string_view kReadinessFrameInvalid = "Host readiness frame invalid";
inline constexpr std::string_view kReadinessRecordRefused = "Host origin, version or instance refused";
inline constexpr std::string_view kLoopbackPortInaccessible = "Host loopback port inaccessible";

#pragma once

#include <cstdint>
#include <string_view>

// The one rule for the host's origin: "http://127.0.0.1:" and a port from 1
// to 65535 in plain decimal. The readiness check also requires version 1 and
// the instance that this run gave the host; other callers pass the same text
// as both instances so that only the origin decides.
bool valid_host_origin(std::string_view origin, std::uint32_t version, std::string_view instance,
                       std::string_view expected_instance);

inline constexpr std::string_view kHostOriginPrefix = "http://127.0.0.1:";

inline constexpr std::string_view kStateUnavailableText =
    "This table is already open or its exclusive state is unavailable. Close the existing development candidate "
    "and retry.";
inline constexpr std::string_view kHostReadinessUnavailableText =
    "Host readiness unavailable. Check the packaged runtime and reopen the development candidate.";

// Why a host ended its output before a readiness line, from what it wrote on
// its standard error.
std::string_view readiness_failure_text(std::string_view stderr_text);

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "desktop/application.h"
#include "host_state.h"
#include "line_reader.h"
#include "picker_reply.h"
#include "picker_state.h"

// The host line channel: reads the host's folder-picker requests after its
// readiness line, serves them one at a time and writes each reply to the
// host's standard input before it reads the next line.

inline constexpr std::size_t kMaxRequestIdLength = 64;

// ASCII letters and digits, the hyphen and the underscore.
bool is_id_byte(unsigned char byte);
// 1 to 64 bytes, each passing is_id_byte.
bool valid_request_id(std::string_view id);

using PickerRunner = std::function<PickerReply(const std::shared_ptr<PickerState>&, desktop::WindowId owner)>;

// Serves requests until the host's output ends, a line breaks the protocol
// (over the limit, without its line feed, not UTF-8) or a reply cannot be
// written; lines that are no valid request are skipped without a reply. Then
// closes the host's output and lets go of the host. Reports nothing.
void host_bridge(BufferedReader reader, std::shared_ptr<HostState> host, desktop::WindowId owner);
void host_bridge(BufferedReader reader, std::shared_ptr<HostState> host, desktop::WindowId owner,
                 const PickerRunner& run_picker);

// Runs host_bridge on a detached thread; the process ends at once when no
// thread can be started.
void spawn_host_bridge(BufferedReader reader, std::shared_ptr<HostState> host, desktop::WindowId owner);

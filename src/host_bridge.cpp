#include "host_bridge.h"

#include <algorithm>
#include <string>
#include <utility>

#include "folder_picker.h"
#include "host_protocol.h"
#include "invariant.h"
#include "platform/thread.h"

namespace {

void serve_requests(BufferedReader& reader, HostState& host, desktop::WindowId owner,
                    const PickerRunner& run_picker) {
  for (;;) {
    const auto line = reader.read_line(kLineBudget);
    // A failed read (bytes that are not UTF-8 among them) or the end of the
    // host's output.
    if (!line || line->empty()) return;
    if (!within_line_limit(line->size())) return;
    // Cut off by the end of the stream: no request.
    if (!line->ends_with('\n')) return;
    const auto request = picker_request_deserialize(*line);
    if (!request || request->type != kPickDirectoryType || !valid_request_id(request->id)) continue;
    const PickerReply reply = run_picker(host.picker, owner);
    // Fails also once the shutdown handshake has taken the host's input, so
    // no reply ever follows the shutdown line.
    if (!host.write_reply(encode_reply(request->id, reply))) return;
  }
}

}  // namespace

bool is_id_byte(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         byte == '-' || byte == '_';
}

bool valid_request_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxRequestIdLength &&
         std::ranges::all_of(id, [](char c) { return is_id_byte(static_cast<unsigned char>(c)); });
}

void host_bridge(BufferedReader reader, std::shared_ptr<HostState> host, desktop::WindowId owner) {
  host_bridge(std::move(reader), std::move(host), owner,
              [](const std::shared_ptr<PickerState>& picker, desktop::WindowId window) {
                return run_picker(picker, window);
              });
}

void host_bridge(BufferedReader reader, std::shared_ptr<HostState> host, desktop::WindowId owner,
                 const PickerRunner& run_picker) {
  serve_requests(reader, *host, owner, run_picker);
  // The output is closed before the host is let go of: if this was the last
  // share, the handshake runs now, and a host still writing must see its
  // writes fail rather than block on a pipe that nobody reads.
  { const BufferedReader closing = std::move(reader); }
  host.reset();
}

void spawn_host_bridge(BufferedReader reader, std::shared_ptr<HostState> host, desktop::WindowId owner) {
  struct Start {
    BufferedReader reader;
    std::shared_ptr<HostState> host;
    desktop::WindowId owner;
  };
  auto start = std::make_shared<Start>(Start{std::move(reader), std::move(host), owner});
  const bool started = platform::start_detached_thread(
      {}, [start] { host_bridge(std::move(start->reader), std::move(start->host), start->owner); });
  if (!started) invariant_failed("the host line channel thread cannot start");
}

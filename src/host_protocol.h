#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "picker_reply.h"

// What crosses the host's standard streams: UTF-8 lines, each ended by one
// line feed.

// The host's first line on its standard output.
struct Ready {
  std::uint32_t version = 0;
  std::string instance;
  std::string origin;

  bool operator==(const Ready&) const = default;
};

// Every later line on the host's standard output.
struct PickerRequest {
  std::string type;
  std::string id;

  bool operator==(const PickerRequest&) const = default;
};

inline constexpr std::string_view kPickDirectoryType = "pick-directory";
inline constexpr std::string_view kDirectoryPickedType = "directory-picked";
inline constexpr std::string_view kShutdownLine = "shutdown\n";
inline constexpr std::string_view kStateUnavailableLine = "QUENVAR_NATIVE_DIAGNOSTIC:STATE_UNAVAILABLE";

// A host line is at most this long, its line feed included; reading one more
// byte is how an over-long line shows.
inline constexpr std::size_t kLineLimit = 4096;
inline constexpr std::size_t kLineBudget = kLineLimit + 1;

// Strict decoding of one line's whole text, line feed included: an object of
// exactly the record's fields in any order, or an array of their values in
// field order. The failure text is for debugging only.
std::expected<Ready, std::string> ready_deserialize(std::string_view line);
std::expected<PickerRequest, std::string> picker_request_deserialize(std::string_view line);

bool within_line_limit(std::size_t length);

// True when the line is empty or holds only Unicode white space; false for
// text that is not valid UTF-8.
bool is_blank_line(std::string_view line);

bool is_state_unavailable_line(std::string_view line);

// Whether the collected standard-error text holds the diagnostic line. Text
// that is not valid UTF-8 as a whole counts as empty.
bool holds_state_unavailable_line(std::string_view stderr_text);

// The reply to the request `id` as one compact JSON line with its line feed.
std::string encode_reply(std::string_view id, const PickerReply& reply);

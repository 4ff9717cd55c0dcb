#pragma once

#include <string>
#include <string_view>

// What a folder-picker request is answered with, before the line channel adds
// the request's type and id.
enum class PickerStatus { Selected, Cancelled, Denied, Error };

struct PickerReply {
  PickerStatus status = PickerStatus::Error;
  std::string path;  // the canonical folder; only for Selected

  static PickerReply selected(std::string path) { return {PickerStatus::Selected, std::move(path)}; }
  static PickerReply cancelled() { return {PickerStatus::Cancelled, {}}; }
  static PickerReply denied() { return {PickerStatus::Denied, {}}; }
  static PickerReply error() { return {PickerStatus::Error, {}}; }

  bool operator==(const PickerReply&) const = default;
};

constexpr std::string_view status_text(PickerStatus status) {
  switch (status) {
    case PickerStatus::Selected: return "selected";
    case PickerStatus::Cancelled: return "cancelled";
    case PickerStatus::Denied: return "denied";
    case PickerStatus::Error: return "error";
  }
  return "error";
}

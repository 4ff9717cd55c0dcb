// Decodes each input as a readiness record and as a picker request, and
// compares both with a reference that first records every event of the JSON
// text and only then judges the whole: the decoders stop at the first event
// that breaks a record, so the two take different roads to the same rules.
// A record that decodes must also decode the same from its canonical object
// form, with its members reversed, and from its array form.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "host_protocol.h"
#include "utf8.h"

namespace {

using json = nlohmann::json;

enum class Event { StartObject, EndObject, StartArray, EndArray, Key, String, Unsigned, Other };

struct Recorded {
  Event event;
  std::string text;        // Key and String
  std::uint64_t number{};  // Unsigned
};

// Records every event and never stops the parse on its own.
class Recorder final : public json::json_sax_t {
 public:
  std::vector<Recorded> events;
  bool failed = false;

  bool null() override { return add(Event::Other); }
  bool boolean(bool) override { return add(Event::Other); }
  bool number_integer(number_integer_t) override { return add(Event::Other); }
  bool number_unsigned(number_unsigned_t value) override {
    events.push_back({Event::Unsigned, {}, value});
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return add(Event::Other); }
  bool string(string_t& value) override {
    events.push_back({Event::String, value});
    return true;
  }
  bool binary(binary_t&) override { return add(Event::Other); }
  bool start_object(std::size_t) override { return add(Event::StartObject); }
  bool end_object() override { return add(Event::EndObject); }
  bool start_array(std::size_t) override { return add(Event::StartArray); }
  bool end_array() override { return add(Event::EndArray); }
  bool key(string_t& name) override {
    events.push_back({Event::Key, name});
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    failed = true;
    return false;
  }

 private:
  bool add(Event event) {
    events.push_back({event, {}});
    return true;
  }
};

enum class Kind { String, Uint32 };

struct Field {
  std::string_view name;
  Kind kind;
};

using Value = std::variant<std::uint32_t, std::string>;

std::optional<Value> field_value(const Field& field, const Recorded& recorded) {
  if (field.kind == Kind::String && recorded.event == Event::String) return recorded.text;
  if (field.kind == Kind::Uint32 && recorded.event == Event::Unsigned && recorded.number <= 0xFFFFFFFFu) {
    return static_cast<std::uint32_t>(recorded.number);
  }
  return std::nullopt;
}

// The values in field order, or none when the events are not one flat record.
std::optional<std::vector<Value>> judge(const std::vector<Recorded>& events, const std::vector<Field>& fields) {
  if (events.size() < 2) return std::nullopt;
  const Event open = events.front().event;
  const Event close = open == Event::StartObject ? Event::EndObject : Event::EndArray;
  if ((open != Event::StartObject && open != Event::StartArray) || events.back().event != close) return std::nullopt;
  const std::vector<Recorded> inner(events.begin() + 1, events.end() - 1);
  std::vector<std::optional<Value>> values(fields.size());
  if (open == Event::StartArray) {
    if (inner.size() != fields.size()) return std::nullopt;
    for (std::size_t i = 0; i < fields.size(); ++i) values[i] = field_value(fields[i], inner[i]);
  } else {
    if (inner.size() != 2 * fields.size()) return std::nullopt;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < inner.size(); i += 2) {
      if (inner[i].event != Event::Key || !seen.insert(inner[i].text).second) return std::nullopt;
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].name == inner[i].text) values[f] = field_value(fields[f], inner[i + 1]);
      }
    }
  }
  std::vector<Value> result;
  for (const auto& value : values) {
    if (!value) return std::nullopt;
    result.push_back(*value);
  }
  return result;
}

std::optional<std::vector<Value>> reference_decode(std::string_view line, const std::vector<Field>& fields) {
  // A raw NUL is never valid JSON text; the byte-order mark is not allowed.
  if (line.starts_with("\xEF\xBB\xBF") || line.find('\0') != std::string_view::npos) return std::nullopt;
  if (!is_valid_utf8(line)) return std::nullopt;
  Recorder recorder;
  const bool parsed = json::sax_parse(line.begin(), line.end(), &recorder, json::input_format_t::json, true, false);
  if (!parsed || recorder.failed) return std::nullopt;
  return judge(recorder.events, fields);
}

const std::vector<Field> kReadyFields{{"version", Kind::Uint32}, {"instance", Kind::String}, {"origin", Kind::String}};
const std::vector<Field> kRequestFields{{"type", Kind::String}, {"id", Kind::String}};

json as_json(const Value& value) {
  if (const auto* number = std::get_if<std::uint32_t>(&value)) return *number;
  return std::get<std::string>(value);
}

// The record written as an object (in field order or reversed) and as an array.
std::vector<std::string> other_forms(const std::vector<Field>& fields, const std::vector<Value>& values) {
  std::string forward = "{";
  std::string reversed = "{";
  json array = json::array();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t r = fields.size() - 1 - i;
    forward += (i ? "," : "") + json(fields[i].name).dump() + ":" + as_json(values[i]).dump();
    reversed += (i ? "," : "") + json(fields[r].name).dump() + ":" + as_json(values[r]).dump();
    array.push_back(as_json(values[i]));
  }
  return {forward + "}\n", reversed + "}\n", array.dump() + "\n"};
}

std::vector<Value> ready_values(const Ready& ready) { return {ready.version, ready.instance, ready.origin}; }
std::vector<Value> request_values(const PickerRequest& request) { return {request.type, request.id}; }

template <typename Decode, typename Values>
void check_record(std::string_view line, const std::vector<Field>& fields, Decode decode, Values values_of) {
  const auto decoded = decode(line);
  const auto expected = reference_decode(line, fields);
  FUZZ_CHECK(decoded.has_value() == expected.has_value());
  if (!decoded) return;
  FUZZ_CHECK(values_of(*decoded) == *expected);
  for (const std::string& form : other_forms(fields, *expected)) {
    const auto again = decode(form);
    FUZZ_CHECK(again.has_value() && *again == *decoded);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  check_record(line, kReadyFields, ready_deserialize, ready_values);
  check_record(line, kRequestFields, picker_request_deserialize, request_values);
  return 0;
}

/*
 * Decodes the host's lines into records, recognises blank and diagnostic lines, and encodes the
 * replies. Both decoders pass a field table to decode_record, which checks the raw bytes and then
 * lets the JSON parser drive a FlatRecordReader event by event, without building a document. The
 * values come back in table order, whatever order the line had, and the decoders pick them by
 * index.
 */
#include "host_protocol.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "utf8.h"

namespace {

using json = nlohmann::json;

enum class FieldType { String, Uint32 };

struct FieldSpec {
  std::string_view name;
  FieldType type;
};

using FieldValue = std::variant<std::uint32_t, std::string>;

// The order matters twice: it is the element order of the array form, and ready_deserialize reads
// the values by these positions.
constexpr std::array kReadyFields{FieldSpec{"version", FieldType::Uint32}, FieldSpec{"instance", FieldType::String},
                                  FieldSpec{"origin", FieldType::String}};
constexpr std::array kPickerRequestFields{FieldSpec{"type", FieldType::String}, FieldSpec{"id", FieldType::String}};

// Takes one JSON text as a flat record: stops at the first event that breaks
// the record's shape, so an unknown key fails before its value is read and a
// nested value fails as soon as it opens.
class FlatRecordReader final : public json::json_sax_t {
 public:
  // There is one empty slot per field; a slot that is still empty means the field has not been
  // seen.
  explicit FlatRecordReader(std::span<const FieldSpec> fields) : fields_(fields), values_(fields.size()) {}

  // Call once, after parsing, as it moves the results out. The first recorded error wins. Once
  // closed_ is set, every slot is known to be filled, which is what makes the dereference below
  // valid.
  std::expected<std::vector<FieldValue>, std::string> take(bool parsed) {
    if (!error_.empty()) return std::unexpected(std::move(error_));
    if (!parsed || !closed_) return std::unexpected(std::string("incomplete record"));
    std::vector<FieldValue> values;
    for (auto& value : values_) values.push_back(std::move(*value));
    return values;
  }

  bool null() override { return fail("null in place of a field"); }
  bool boolean(bool) override { return fail("boolean in place of a field"); }
  // The parser reports every number with a minus sign here, "-0" included.
  bool number_integer(number_integer_t) override { return fail("negative number"); }
  bool number_unsigned(number_unsigned_t value) override {
    // Checked before the cast, which would turn 4294967296 into 0.
    if (value > std::numeric_limits<std::uint32_t>::max()) return fail("number above 4294967295");
    return field_value(FieldType::Uint32, static_cast<std::uint32_t>(value));
  }
  // Fractions, exponents and integers too large for 64 bits all come here.
  bool number_float(number_float_t, const string_t&) override { return fail("number is not an unsigned integer"); }
  bool string(string_t& value) override { return field_value(FieldType::String, std::move(value)); }
  // JSON text has no binary values, but the parser interface requires this handler.
  bool binary(binary_t&) override { return fail("binary value"); }

  bool start_object(std::size_t) override { return open(Form::Object); }
  bool start_array(std::size_t) override { return open(Form::Array); }

  bool key(string_t& name) override {
    const auto found = std::ranges::find(fields_, std::string_view(name), &FieldSpec::name);
    if (found == fields_.end()) return fail("unknown key");
    // Remembers the slot for the value that follows, which is how an object may list its fields in
    // any order.
    current_ = static_cast<std::size_t>(found - fields_.begin());
    // Without this check a second value would silently replace the first.
    if (values_[current_]) return fail("repeated key");
    return true;
  }

  bool end_object() override {
    // Keys can come in any order, so each slot has to be looked at.
    if (std::ranges::any_of(values_, [](const auto& value) { return !value; })) return fail("missing field");
    closed_ = true;
    return true;
  }

  bool end_array() override {
    // Elements fill the slots from the front, so the count is enough: two elements for a
    // three-field record leave current_ at 2.
    if (current_ != fields_.size()) return fail("too few elements");
    closed_ = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    return fail(error.what());
  }

 private:
  enum class Form { None, Object, Array };

  // Keeps only the first reason; the returned false makes the parser stop.
  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  bool open(Form form) {
    // form_ never returns to None, so a second opening bracket or brace is nested by definition.
    if (form_ != Form::None) return fail("nested value");
    form_ = form;
    current_ = 0;
    return true;
  }

  bool field_value(FieldType type, FieldValue value) {
    // No form yet means that the whole text is a bare string or number.
    if (form_ == Form::None) return fail("not an object or array");
    // Must come before the lookup below: after three elements of a three-field record current_ is
    // 3, and a fourth would index past the table.
    if (form_ == Form::Array && current_ == fields_.size()) return fail("too many elements");
    if (fields_[current_].type != type) return fail("wrong type for " + std::string(fields_[current_].name));
    values_[current_] = std::move(value);
    if (form_ == Form::Array) ++current_;
    return true;
  }

  std::span<const FieldSpec> fields_;
  std::vector<std::optional<FieldValue>> values_;
  Form form_ = Form::None;
  std::size_t current_ = 0;  // object: the field of the last key; array: the next element
  bool closed_ = false;
  std::string error_;
};

std::expected<std::vector<FieldValue>, std::string> decode_record(std::string_view line,
                                                                  std::span<const FieldSpec> fields) {
  // The parser skips a leading byte-order mark and stops at a NUL byte as if
  // the text ended there; the protocol allows neither.
  if (line.starts_with("\xEF\xBB\xBF")) return std::unexpected(std::string("byte-order mark"));
  if (line.find('\0') != std::string_view::npos) return std::unexpected(std::string("NUL byte"));
  if (!is_valid_utf8(line)) return std::unexpected(std::string("invalid UTF-8"));
  // The reader holds only a view of the fields, so the table must outlive it; the callers pass
  // constants.
  FlatRecordReader reader(fields);
  // Strict parsing refuses anything but white space after the record, so the closing line feed is
  // accepted and a second record is not.
  const bool parsed = json::sax_parse(line.begin(), line.end(), &reader, json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  return reader.take(parsed);
}

// Code points of text already known to be valid UTF-8.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length, and the bytes after it are read without a bounds
    // check, so invalid text must not get here.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte. For the bytes C2 A0 the length is 2, the
    // mask 1F leaves 2, and shifting by 6 and adding 20 gives A0, the no-break space.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    points.push_back(point);
    i += length;
  }
  return points;
}

// These are the code points with the Unicode White_Space property; the zero-width space U+200B is
// not among them.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      // A raw line feed in an identifier or path would split the reply into two lines.
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // The cast matters where char is signed: bytes of multi-byte characters would be negative
        // and count as control characters. With it they are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[static_cast<unsigned char>(c) >> 4];
          out += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::expected<Ready, std::string> ready_deserialize(std::string_view line) {
  auto values = decode_record(line, kReadyFields);
  if (!values) return std::unexpected(std::move(values.error()));
  auto& v = *values;
  // std::get cannot throw here, because field_value has matched each value's type against the
  // table.
  return Ready{std::get<std::uint32_t>(v[0]), std::get<std::string>(std::move(v[1])),
               std::get<std::string>(std::move(v[2]))};
}

// Checks the shape only: any two strings are accepted as type and id, so their content is for the
// caller to judge.
std::expected<PickerRequest, std::string> picker_request_deserialize(std::string_view line) {
  auto values = decode_record(line, kPickerRequestFields);
  if (!values) return std::unexpected(std::move(values.error()));
  auto& v = *values;
  return PickerRequest{std::get<std::string>(std::move(v[0])), std::get<std::string>(std::move(v[1]))};
}

bool within_line_limit(std::size_t length) { return length <= kLineLimit; }

bool is_blank_line(std::string_view line) {
  // The UTF-8 test must come first, since code_points relies on it. An empty line has no code
  // points and so counts as blank.
  return is_valid_utf8(line) && std::ranges::all_of(code_points(line), is_white_space);
}

bool is_state_unavailable_line(std::string_view line) { return line == kStateUnavailableLine; }

bool holds_state_unavailable_line(std::string_view stderr_text) {
  if (!is_valid_utf8(stderr_text)) return false;
  std::string_view rest = stderr_text;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    // Without a line feed, feed is npos and this takes the whole rest.
    std::string_view line = rest.substr(0, feed);
    if (feed == std::string_view::npos) return is_state_unavailable_line(line);  // a trailing CR stays
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (is_state_unavailable_line(line)) return true;
    // Skips the line feed too; when it was the last byte, rest becomes empty and the loop ends.
    rest.remove_prefix(feed + 1);
  }
  return false;
}

std::string encode_reply(std::string_view id, const PickerReply& reply) {
  std::string line = R"({"id":)";
  append_json_string(line, id);
  // Only a selected folder has a path; for other statuses the key is left out altogether.
  if (reply.status == PickerStatus::Selected) {
    line += R"(,"path":)";
    append_json_string(line, reply.path);
  }
  line += R"(,"status":)";
  append_json_string(line, status_text(reply.status));
  line += R"(,"type":)";
  append_json_string(line, kDirectoryPickedType);
  line += "}\n";
  return line;
}

/*
 * Pins down the text protocol between the shell and its host in both directions. Incoming lines
 * are decoded into a readiness record or a picker request, or rejected; blank lines and the
 * diagnostic line on standard error are recognised; outgoing picker replies are encoded as one
 * line of JSON. Each part is a table of named rows run by one parameterised test, and a last test
 * reads an encoded reply back with a separate JSON parser. The rows are mostly edge cases, because
 * the decoders accept much less than a lenient JSON reader would.
 */
#include "host_protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace {

using namespace std::string_literals;

// ---- Decoding ---------------------------------------------------------------

const std::string kReadyLine = R"({"version":1,"instance":"dev07e-1-2","origin":"http://127.0.0.1:8080"})"
                               "\n";
// The value that kReadyLine decodes to. Rows that change only the spelling of the line expect this
// same record.
const Ready kReady{1, "dev07e-1-2", "http://127.0.0.1:8080"};
const PickerRequest kRequest{"pick-directory", "req-1"};

enum class Record { Ready, PickerRequest };

// What a line decodes to: the record, or a failure of the named record.
struct Fails {
  // A failed line has no record to show which decoder it was meant for, so the row has to name it.
  Record record;
};
using Outcome = std::variant<Ready, PickerRequest, Fails>;

struct DecodeCase {
  const char* name;
  std::string line;
  Outcome outcome;
};
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

// The alternative held by the outcome selects the decoder as well as the expected result, so one
// test body serves both tables.
TEST_P(DecodeTest, DecodesExactlyTheRecordForm) {
  const auto& [name, line, outcome] = GetParam();
  if (const auto* ready = std::get_if<Ready>(&outcome)) {
    const auto decoded = ready_deserialize(line);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, *ready);
  } else if (const auto* request = std::get_if<PickerRequest>(&outcome)) {
    const auto decoded = picker_request_deserialize(line);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, *request);
  } else if (std::get<Fails>(outcome).record == Record::Ready) {
    // Only the failure is checked, not its text, so error messages may change freely.
    EXPECT_FALSE(ready_deserialize(line).has_value());
  } else {
    EXPECT_FALSE(picker_request_deserialize(line).has_value());
  }
}

// Takes the other two fields from kReady, so the version is the only difference.
Ready with_version(std::uint32_t version) { return Ready{version, kReady.instance, kReady.origin}; }

Outcome ready_fails() { return Fails{Record::Ready}; }
Outcome request_fails() { return Fails{Record::PickerRequest}; }

// The version is pasted in as raw JSON text, which lets rows try spellings that a number type
// could not hold, such as 1.0, -0, 01 or a quoted string.
std::string ready_with_version(const std::string& version) {
  return R"({"version":)" + version + R"(,"instance":"dev07e-1-2","origin":"http://127.0.0.1:8080"})" + "\n";
}

// Decoding judges form, not meaning: versions 0 and 2 decode, and valid_host_origin refuses them
// later. 4294967295 is the largest version that fits 32 bits, and one more fails. An object needs
// exactly its three keys in any order, an array its three values in order. The surrogate pair d83d
// de00 becomes the single character U+1F600, four bytes in UTF-8, while half a pair fails. Rows
// with a NUL use the s suffix, without which the literal would end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Ready, DecodeTest,
    testing::Values(
        DecodeCase{"object", kReadyLine, kReady},
        DecodeCase{"members_reordered",
                   R"({"origin":"http://127.0.0.1:8080","version":1,"instance":"dev07e-1-2"})"
                   "\n",
                   kReady},
        DecodeCase{"array", R"([1,"dev07e-1-2","http://127.0.0.1:8080"])"
                            "\n",
                   kReady},
        DecodeCase{"without_line_feed", kReadyLine.substr(0, kReadyLine.size() - 1), kReady},
        DecodeCase{"crlf", kReadyLine.substr(0, kReadyLine.size() - 1) + "\r\n", kReady},
        DecodeCase{"leading_and_inner_white_space", " \t " + R"({ "version" : 1 ,"instance":"dev07e-1-2",)"s +
                                                         "\t\"origin\":\"http://127.0.0.1:8080\"}\n",
                   kReady},
        DecodeCase{"version_2_decodes", ready_with_version("2"), with_version(2)},
        DecodeCase{"version_0", ready_with_version("0"), with_version(0)},
        DecodeCase{"version_max", ready_with_version("4294967295"), with_version(4294967295u)},
        DecodeCase{"escapes_decoded",
                   R"({"version":1,"instance":"\u0064ev07e\/\"\\\b\f\n\r\t\u00e9","origin":"\ud83d\ude00"})",
                   Ready{1, "dev07e/\"\\\b\f\n\r\t\xC3\xA9", "\xF0\x9F\x98\x80"}},
        DecodeCase{"escaped_nul_kept", R"([1,"a\u0000b",""])", Ready{1, "a\0b"s, ""}},
        DecodeCase{"array_of_two", R"([1,"dev07e-1-2"])", ready_fails()},
        DecodeCase{"array_of_four", R"([1,"dev07e-1-2","http://127.0.0.1:8080",1])", ready_fails()},
        DecodeCase{"array_out_of_order", R"(["dev07e-1-2",1,"http://127.0.0.1:8080"])", ready_fails()},
        DecodeCase{"empty_array", "[]", ready_fails()},
        DecodeCase{"extra_key_null", R"({"version":1,"instance":"i","origin":"o","extra":null})", ready_fails()},
        DecodeCase{"repeated_key_equal_value", R"({"version":1,"version":1,"instance":"i","origin":"o"})",
                   ready_fails()},
        DecodeCase{"missing_field", R"({"version":1,"instance":"i"})", ready_fails()},
        DecodeCase{"key_case_differs", R"({"Version":1,"instance":"i","origin":"o"})", ready_fails()},
        DecodeCase{"version_string", ready_with_version(R"("1")"), ready_fails()},
        DecodeCase{"version_fraction", ready_with_version("1.0"), ready_fails()},
        DecodeCase{"version_exponent", ready_with_version("1e0"), ready_fails()},
        DecodeCase{"version_negative", ready_with_version("-1"), ready_fails()},
        DecodeCase{"version_minus_zero", ready_with_version("-0"), ready_fails()},
        DecodeCase{"version_leading_zero", ready_with_version("01"), ready_fails()},
        DecodeCase{"version_plus", ready_with_version("+1"), ready_fails()},
        DecodeCase{"version_above_u32", ready_with_version("4294967296"), ready_fails()},
        DecodeCase{"version_above_u64", ready_with_version("18446744073709551616"), ready_fails()},
        DecodeCase{"version_null", ready_with_version("null"), ready_fails()},
        DecodeCase{"version_true", ready_with_version("true"), ready_fails()},
        DecodeCase{"string_field_number", R"({"version":1,"instance":7,"origin":"o"})", ready_fails()},
        DecodeCase{"string_field_null", R"({"version":1,"instance":null,"origin":"o"})", ready_fails()},
        DecodeCase{"nested_object", R"({"version":1,"instance":{},"origin":"o"})", ready_fails()},
        DecodeCase{"nested_array", R"([1,["i"],"o"])", ready_fails()},
        DecodeCase{"record_nested_in_array", R"([1,[1,"i","o"]])", ready_fails()},
        DecodeCase{"record_nested_in_object", R"({"version":{"version":1,"instance":"i","origin":"o"}})",
                   ready_fails()},
        DecodeCase{"second_value", kReadyLine.substr(0, kReadyLine.size() - 1) + " " + kReadyLine, ready_fails()},
        DecodeCase{"trailing_text", kReadyLine.substr(0, kReadyLine.size() - 1) + "x\n", ready_fails()},
        DecodeCase{"trailing_form_feed", kReadyLine.substr(0, kReadyLine.size() - 1) + "\f", ready_fails()},
        DecodeCase{"trailing_nul", kReadyLine + "\0"s, ready_fails()},
        DecodeCase{"nul_then_text", kReadyLine.substr(0, kReadyLine.size() - 1) + "\0garbage"s, ready_fails()},
        DecodeCase{"byte_order_mark", "\xEF\xBB\xBF" + kReadyLine, ready_fails()},
        DecodeCase{"raw_tab_in_string", "[1,\"a\tb\",\"o\"]", ready_fails()},
        DecodeCase{"raw_control_in_string", "[1,\"a\x01z\",\"o\"]", ready_fails()},
        DecodeCase{"raw_line_feed_in_string", "[1,\"a\nb\",\"o\"]", ready_fails()},
        DecodeCase{"unpaired_high_surrogate", R"([1,"\ud800","o"])", ready_fails()},
        DecodeCase{"unpaired_low_surrogate", R"([1,"\udc00","o"])", ready_fails()},
        DecodeCase{"high_surrogate_then_letter", R"([1,"\ud800\u0041","o"])", ready_fails()},
        DecodeCase{"unknown_escape", R"([1,"\x41","o"])", ready_fails()},
        DecodeCase{"short_unicode_escape", R"([1,"\u004","o"])", ready_fails()},
        DecodeCase{"invalid_utf8_in_string", "[1,\"\xC3\",\"o\"]", ready_fails()},
        DecodeCase{"encoded_surrogate_in_string", "[1,\"\xED\xA0\x80\",\"o\"]", ready_fails()},
        DecodeCase{"over_several_lines", "{\"version\":1,\n", ready_fails()},
        DecodeCase{"empty", "", ready_fails()},
        DecodeCase{"white_space_only", " \r\n", ready_fails()},
        DecodeCase{"scalar_number", "1\n", ready_fails()},
        DecodeCase{"scalar_string", "\"ready\"\n", ready_fails()},
        DecodeCase{"scalar_null", "null\n", ready_fails()},
        DecodeCase{"comment", "/* c */" + kReadyLine, ready_fails()}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    PickerRequest, DecodeTest,
    testing::Values(
        DecodeCase{"object", R"({"type":"pick-directory","id":"req-1"})"
                             "\n",
                   kRequest},
        DecodeCase{"members_reordered", R"({"id":"req-1","type":"pick-directory"})"
                                        "\n",
                   kRequest},
        DecodeCase{"array", R"(["pick-directory","req-1"])"
                            "\n",
                   kRequest},
        DecodeCase{"crlf", "{\"type\":\"pick-directory\",\"id\":\"req-1\"}\r\n", kRequest},
        DecodeCase{"escaped_type_letters_and_id",
                   R"({"type":"\u0070\u0069\u0063\u006B-directory","id":"\u0072eq\u002d1"})"
                   "\n",
                   kRequest},
        DecodeCase{"escaped_key", R"({"\u0074ype":"pick-directory","id":"req-1"})", kRequest},
        DecodeCase{"other_type_decodes", R"({"type":"other","id":""})", PickerRequest{"other", ""}},
        DecodeCase{"array_of_one", R"(["pick-directory"])", request_fails()},
        DecodeCase{"array_of_three", R"(["pick-directory","req-1","x"])", request_fails()},
        DecodeCase{"third_key", R"({"type":"pick-directory","id":"req-1","path":"/"})", request_fails()},
        DecodeCase{"repeated_id", R"({"type":"pick-directory","id":"a","id":"a"})", request_fails()},
        DecodeCase{"missing_id", R"({"type":"pick-directory"})", request_fails()},
        DecodeCase{"id_number", R"({"type":"pick-directory","id":1})", request_fails()},
        DecodeCase{"ready_record", kReadyLine, request_fails()},
        DecodeCase{"byte_order_mark", "\xEF\xBB\xBF[\"pick-directory\",\"req-1\"]\n", request_fails()},
        DecodeCase{"blank", "\n", request_fails()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Blank lines --------------------------------------------------------------

struct BlankCase {
  const char* name;
  std::string line;
  bool blank;
};
void PrintTo(const BlankCase& c, std::ostream* out) { *out << c.name; }

class BlankLineTest : public testing::TestWithParam<BlankCase> {};

// Blankness matters to the launch: a blank first line makes it look at standard error for the
// cause, while any other line is decoded as a record.
TEST_P(BlankLineTest, OnlyUnicodeWhiteSpaceIsBlank) { EXPECT_EQ(is_blank_line(GetParam().line), GetParam().blank); }

// The accepted rows go beyond ASCII to characters with the Unicode White_Space property, such as
// U+0085, U+00A0 and U+3000. The byte order mark U+FEFF, the zero width space U+200B and U+180E
// look empty but lack the property, so they are not blank. Nor is a line with broken UTF-8, even
// if the rest of it is spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlankLineTest,
    testing::Values(BlankCase{"empty", "", true}, BlankCase{"line_feed", "\n", true},
                    BlankCase{"ascii_white_space", " \t\v\f\r\n", true},
                    BlankCase{"next_line", "\xC2\x85\n", true}, BlankCase{"no_break_space", "\xC2\xA0\n", true},
                    BlankCase{"ogham_space", "\xE1\x9A\x80", true}, BlankCase{"en_quad", "\xE2\x80\x80", true},
                    BlankCase{"hair_space", "\xE2\x80\x8A", true},
                    BlankCase{"line_and_paragraph_separators", "\xE2\x80\xA8\xE2\x80\xA9", true},
                    BlankCase{"narrow_no_break_space", "\xE2\x80\xAF", true},
                    BlankCase{"medium_mathematical_space", "\xE2\x81\x9F", true},
                    BlankCase{"ideographic_space", "\xE3\x80\x80\n", true},
                    BlankCase{"byte_order_mark", "\xEF\xBB\xBF\n", false},
                    BlankCase{"zero_width_space", "\xE2\x80\x8B", false},
                    BlankCase{"mongolian_vowel_separator", "\xE1\xA0\x8E", false},
                    BlankCase{"nul", "\0\n"s, false}, BlankCase{"text_after_space", "  {\n", false},
                    BlankCase{"invalid_utf8", " \xC2\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The diagnostic line on standard error --------------------------------------

struct DiagnosticCase {
  const char* name;
  std::string text;
  bool matches;
};
void PrintTo(const DiagnosticCase& c, std::ostream* out) { *out << c.name; }

class DiagnosticTest : public testing::TestWithParam<DiagnosticCase> {};

// The match is on a whole line anywhere in the text, so lines before and after it do not matter,
// but nothing else may share its line.
TEST_P(DiagnosticTest, MatchesOneExactLine) {
  EXPECT_EQ(holds_state_unavailable_line(GetParam().text), GetParam().matches);
}

// A string copy of the header's constant, so that the rows can join other text to it. The lower
// case row spells the text out and must be kept in step by hand.
const std::string kDiagnostic(kStateUnavailableLine);

// One carriage return belongs to the line ending, so with two of them the first stays in the line
// and spoils the match. The whole text must be valid UTF-8: a stray byte before the line, or a
// character cut off after it, makes the answer false although the line itself is there.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiagnosticTest,
    testing::Values(DiagnosticCase{"line_feed", kDiagnostic + "\n", true},
                    DiagnosticCase{"crlf", kDiagnostic + "\r\n", true},
                    DiagnosticCase{"last_line_without_line_feed", "starting\n" + kDiagnostic, true},
                    DiagnosticCase{"after_other_lines", "one\r\ntwo\n\n" + kDiagnostic + "\nthree\n", true},
                    DiagnosticCase{"trailing_cr_at_the_end", kDiagnostic + "\r", false},
                    DiagnosticCase{"two_crs_before_line_feed", kDiagnostic + "\r\r\n", false},
                    DiagnosticCase{"trailing_space", kDiagnostic + " \n", false},
                    DiagnosticCase{"leading_space", " " + kDiagnostic + "\n", false},
                    DiagnosticCase{"lower_case", "quenvar_native_diagnostic:state_unavailable\n", false},
                    DiagnosticCase{"inside_a_longer_line", "error: " + kDiagnostic + " (held)\n", false},
                    DiagnosticCase{"invalid_utf8_elsewhere", "\xFF\n" + kDiagnostic + "\n", false},
                    DiagnosticCase{"cut_character_at_the_end", kDiagnostic + "\n\xE2\x82", false},
                    DiagnosticCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Reply encoding -------------------------------------------------------------

struct ReplyCase {
  const char* name;
  std::string id;
  PickerReply reply;
  // The complete expected output with its closing line feed, compared byte for byte.
  std::string line;
};
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class EncodeReplyTest : public testing::TestWithParam<ReplyCase> {};

// The exact comparison fixes the key order id, path, status, type and the absence of spaces, which
// a comparison of parsed values would not notice.
TEST_P(EncodeReplyTest, WritesCompactSortedLine) {
  EXPECT_EQ(encode_reply(GetParam().id, GetParam().reply), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeReplyTest,
    testing::Values(
        ReplyCase{"cancelled", "req-1", PickerReply::cancelled(),
                  R"({"id":"req-1","status":"cancelled","type":"directory-picked"})"
                  "\n"},
        ReplyCase{"denied", "a", PickerReply::denied(), R"({"id":"a","status":"denied","type":"directory-picked"})"
                                                        "\n"},
        ReplyCase{"error_drops_path", "a", PickerReply{PickerStatus::Error, "/ignored"},
                  R"({"id":"a","status":"error","type":"directory-picked"})"
                  "\n"},
        ReplyCase{"selected", "req_2", PickerReply::selected("/home/ana/mesa"),
                  R"({"id":"req_2","path":"/home/ana/mesa","status":"selected","type":"directory-picked"})"
                  "\n"},
        ReplyCase{"windows_path", "a", PickerReply::selected(R"(\\?\C:\Users\ana\mesa)"),
                  R"({"id":"a","path":"\\\\?\\C:\\Users\\ana\\mesa","status":"selected","type":"directory-picked"})"
                  "\n"},
        ReplyCase{"non_ascii_as_itself", "a", PickerReply::selected("/home/Jos\xC3\xA9/\xE6\x97\xA5\xF0\x9F\x98\x80"),
                  "{\"id\":\"a\",\"path\":\"/home/Jos\xC3\xA9/\xE6\x97\xA5\xF0\x9F\x98\x80\",\"status\":\"selected\","
                  "\"type\":\"directory-picked\"}\n"},
        ReplyCase{"quote_and_control_characters", "a",
                  PickerReply::selected("q\"\b\t\n\f\r\x01\x1f\x7f"s + '\0'),
                  "{\"id\":\"a\",\"path\":\"q\\\"\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\\u0000\",\"status\":\"selected\","
                  "\"type\":\"directory-picked\"}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shares its name with the table's class but does not use it. The table's tests are registered
// under the prefix Cases, so the two do not clash.
TEST(EncodeReplyTest, SelectedReplyParsesBackToItsFields) {
  // Mixes quotes, a backslash, control characters, a line feed and characters of two and four
  // bytes, so that escaping and plain copying are tested in one string.
  const std::string path = "/a \"b\" \\c\x01\x1f\t\n\xC3\xA9/\xF0\x9F\x98\x80";
  const std::string line = encode_reply("id-1", PickerReply::selected(path));
  // The first line feed found must be the last byte. The one inside the path must therefore have
  // been escaped, or a reader that works line by line would see two broken lines.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  const nlohmann::json expected{{"id", "id-1"}, {"path", path}, {"status", "selected"}, {"type", "directory-picked"}};
  // Comparing parsed objects ignores the key order and checks that there are no fields beyond
  // these four.
  EXPECT_EQ(nlohmann::json::parse(line), expected);
}

}  // namespace

/*
 * Checks is_valid_utf8 against a table of byte strings, one parameterised test per row. The row's
 * name becomes the end of the test's name, and it is also what gtest prints for the parameter.
 */
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
  const char* name;
  // A std::string with a length of its own, so that a row can hold a zero byte: "nul" passes 3, as
  // the bare literal would end after "a".
  std::string bytes;
  bool valid;
};
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, Validates) { EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().valid); }

// gtest takes only letters, digits and underscores in these names, and each must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Test,
    testing::Values(Utf8Case{"empty", "", true}, Utf8Case{"ascii", "abc\n", true},
                    Utf8Case{"nul", std::string("a\0b", 3), true},
                    Utf8Case{"two_byte", "\xC2\xB7", true}, Utf8Case{"three_byte", "\xE2\x82\xAC", true},
                    Utf8Case{"four_byte_max", "\xF4\x8F\xBF\xBF", true},
                    Utf8Case{"overlong_two", "\xC0\xAF", false}, Utf8Case{"overlong_three", "\xE0\x80\xAF", false},
                    Utf8Case{"overlong_four", "\xF0\x80\x80\xAF", false},
                    Utf8Case{"surrogate", "\xED\xA0\x80", false}, Utf8Case{"above_max", "\xF4\x90\x80\x80", false},
                    Utf8Case{"lead_f5", "\xF5\x80\x80\x80", false}, Utf8Case{"lone_continuation", "\x80", false},
                    Utf8Case{"truncated", "\xE2\x82", false}, Utf8Case{"bad_continuation", "\xE2\x28\xA1", false},
                    Utf8Case{"bom", "\xEF\xBB\xBF", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// UTF-16 of the system to WTF-8 and back: every unit survives, and only
// valid Unicode comes out as valid UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/environment.h"
#include "platform/win32/wide_text.h"
#include "utf8.h"

namespace {

using platform::win32::narrow;
using platform::win32::widen;

// The same text in both encodings. valid_unicode is false where the UTF-16 holds an unpaired
// surrogate.
struct Case {
  const char* name;
  std::wstring wide;
  std::string wtf8;
  bool valid_unicode;
};
// GoogleTest finds this by the argument's type and prints the case's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class WideText : public testing::TestWithParam<Case> {};

TEST_P(WideText, RoundTripsUnitForUnit) {
  const Case& c = GetParam();
  EXPECT_EQ(narrow(c.wide), c.wtf8);
  EXPECT_EQ(widen(c.wtf8), c.wide);
  EXPECT_EQ(is_valid_utf8(narrow(c.wide)), c.valid_unicode);
}

const wchar_t kHigh = static_cast<wchar_t>(0xD83D);
const wchar_t kLow = static_cast<wchar_t>(0xDE00);

// A proper pair becomes one four-byte sequence. A lone surrogate takes three bytes of its own,
// D83D giving ED A0 BD, and a reversed pair stays two such sequences. The names become test names,
// so they hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WideText,
                         testing::Values(Case{"empty", L"", "", true}, Case{"ascii", L"C:\\dir", "C:\\dir", true},
                                         Case{"two_byte", L"a\u00e7\u00e3o", "a\xC3\xA7\xC3\xA3o", true},
                                         Case{"three_byte", L"\u20ac", "\xE2\x82\xAC", true},
                                         Case{"pair", std::wstring{kHigh, kLow}, "\xF0\x9F\x98\x80", true},
                                         Case{"lone_high", std::wstring{L'x', kHigh}, "x\xED\xA0\xBD", false},
                                         Case{"lone_low", std::wstring{kLow, L'x'}, "\xED\xB8\x80x", false},
                                         Case{"reversed_pair", std::wstring{kLow, kHigh}, "\xED\xB8\x80\xED\xA0\xBD",
                                              false}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// In these inputs each bad byte gives one U+FFFD, so the two-byte inputs give two. The first
// literal is split because the b would otherwise be read as a hex digit of the escape.
TEST(WideTextDecoding, BytesThatAreNoWtf8BecomeReplacementCharacters) {
  EXPECT_EQ(widen("a\xFF"
                  "b"),
            L"a\uFFFDb");
  EXPECT_EQ(widen("\xC0\xAF"), L"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(widen("\xE2\x82"), L"\uFFFD\uFFFD");  // cut short
}

TEST(WideTextDecoding, EnvironmentValueWithALoneSurrogateIsReadButIsNoValidUnicode) {
  const std::wstring odd{L'v', kHigh};
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QUENVAR_TEST_ODD", odd.c_str()));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"QUENVAR_TEST_EMPTY", L""));
  const auto value = platform::environment_variable("QUENVAR_TEST_ODD");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(widen(*value), odd);
  EXPECT_FALSE(is_valid_utf8(*value));
  // A variable set to an empty value is present and empty; one that was never set gives nullopt.
  EXPECT_EQ(platform::environment_variable("QUENVAR_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(platform::environment_variable("QUENVAR_TEST_NEVER_SET"), std::nullopt);
  ::SetEnvironmentVariableW(L"QUENVAR_TEST_ODD", nullptr);
  ::SetEnvironmentVariableW(L"QUENVAR_TEST_EMPTY", nullptr);
}

}  // namespace

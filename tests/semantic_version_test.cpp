/*
 * Runs parse_semantic_version over two tables, one pairing each text with the version it must give
 * and one with texts that must give no value. Both tables feed the same test body, which compares
 * the whole optional at once.
 */
#include "semantic_version.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Stays outside the unnamed namespace so that argument-dependent lookup finds it for
// SemanticVersion. The quotes make an empty field visible: 1.2.3 prints as 1.2.3 pre-release ""
// build "".
static void PrintTo(const SemanticVersion& v, std::ostream* os) {
  *os << v.major << '.' << v.minor << '.' << v.patch << " pre-release \"" << v.pre_release << "\" build \""
      << v.build << '"';
}

namespace {

struct VersionCase {
  const char* text;
  std::optional<SemanticVersion> expected;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseSemanticVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(ParseSemanticVersion, ParsesStrictly) {
  EXPECT_EQ(parse_semantic_version(GetParam().text), GetParam().expected);
}

// Build parts may have leading zeros, as in build.007. Only the first hyphen after the patch
// number is a separator, so "1.2.3--" has the pre-release "-". The last row is the largest 64-bit
// unsigned value.
const VersionCase kValid[] = {
    {"0.15.8", SemanticVersion{0, 15, 8, "", ""}},
    {"0.0.0", SemanticVersion{0, 0, 0, "", ""}},
    {"1.2.3-alpha.1", SemanticVersion{1, 2, 3, "alpha.1", ""}},
    {"1.2.3+build.007", SemanticVersion{1, 2, 3, "", "build.007"}},
    {"1.2.3-rc-1.0a+exp-sha.5114f85", SemanticVersion{1, 2, 3, "rc-1.0a", "exp-sha.5114f85"}},
    {"1.2.3-0", SemanticVersion{1, 2, 3, "0", ""}},
    {"1.2.3--", SemanticVersion{1, 2, 3, "-", ""}},
    {"18446744073709551615.0.0", SemanticVersion{18446744073709551615u, 0, 0, "", ""}},
};

// Leading zeros are refused in the three numbers and in a numeric pre-release part such as 01. The
// last row is one above the 64-bit maximum and must be refused, not wrapped to 0.
const VersionCase kInvalid[] = {
    {"", std::nullopt},           {"1", std::nullopt},          {"1.2", std::nullopt},
    {"1.2.3.4", std::nullopt},    {"1..3", std::nullopt},       {"1.2.", std::nullopt},
    {".1.2", std::nullopt},       {"01.2.3", std::nullopt},     {"1.02.3", std::nullopt},
    {"1.2.03", std::nullopt},     {"v1.2.3", std::nullopt},     {" 1.2.3", std::nullopt},
    {"1.2.3 ", std::nullopt},     {"1.2.3\n", std::nullopt},    {"+1.2.3", std::nullopt},
    {"-1.2.3", std::nullopt},     {"1.2.-3", std::nullopt},     {"1.2.3-", std::nullopt},
    {"1.2.3+", std::nullopt},     {"1.2.3-01", std::nullopt},   {"1.2.3-a..b", std::nullopt},
    {"1.2.3-a.", std::nullopt},   {"1.2.3-a_b", std::nullopt},  {"1.2.3+a+b", std::nullopt},
    {"1.2.3+a.", std::nullopt},   {"1.2.3-\xC3\xA9", std::nullopt},
    {"18446744073709551616.0.0", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Valid, ParseSemanticVersion, testing::ValuesIn(kValid));
INSTANTIATE_TEST_SUITE_P(Invalid, ParseSemanticVersion, testing::ValuesIn(kInvalid));

}  // namespace

/*
 * Checks the pure decisions behind a launch, with no process or socket involved: whether an
 * announced origin, version and instance are acceptable, which failure text a piece of standard
 * error leads to, and how an IPv4 address with a port is parsed. The origin cases are a table run
 * by one parameterised test, and the other two are plain lists of expectations.
 */
#include "host_origin.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/socket_address.h"

namespace {

constexpr std::string_view kInstance = "dev07e-42-1700000000000000000";

struct OriginCase {
  const char* name;
  std::string origin;
  std::uint32_t version;
  std::string instance;
  std::string expected_instance;
  bool valid;
};

void PrintTo(const OriginCase& c, std::ostream* out) { *out << c.name; }

class ValidHostOriginTest : public testing::TestWithParam<OriginCase> {};

// Apart from the row with two empty instances, each refused row changes one argument of an
// accepted call, so a failure points at the condition that was lost.
TEST_P(ValidHostOriginTest, DecidesByAllFiveConditions) {
  const OriginCase& c = GetParam();
  EXPECT_EQ(valid_host_origin(c.origin, c.version, c.instance, c.expected_instance), c.valid);
}

// A string and not a view, because the table appends a space to it and a view has no plus
// operator.
const std::string kI(kInstance);

// 4294967297 is 2^32 + 1 and would wrap to port 1 in 32 bits, so this row fails if the range is
// checked after a wrap. Likewise 65536 would wrap to 0 in 16 bits. Two equal but empty instances
// are still refused, while the last row shows that no particular form is demanded, only equality.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidHostOriginTest,
    testing::Values(OriginCase{"Port8080", "http://127.0.0.1:8080", 1, kI, kI, true},
                    OriginCase{"Port65535", "http://127.0.0.1:65535", 1, kI, kI, true},
                    OriginCase{"Port1", "http://127.0.0.1:1", 1, kI, kI, true},
                    OriginCase{"LeadingZero", "http://127.0.0.1:08080", 1, kI, kI, false},
                    OriginCase{"PlusSign", "http://127.0.0.1:+8080", 1, kI, kI, false},
                    OriginCase{"PortZero", "http://127.0.0.1:0", 1, kI, kI, false},
                    OriginCase{"Port65536", "http://127.0.0.1:65536", 1, kI, kI, false},
                    OriginCase{"Overflow", "http://127.0.0.1:4294967297", 1, kI, kI, false},
                    OriginCase{"SlashAfterPort", "http://127.0.0.1:8080/", 1, kI, kI, false},
                    OriginCase{"SpaceAfterPort", "http://127.0.0.1:8080 ", 1, kI, kI, false},
                    OriginCase{"NoPort", "http://127.0.0.1:", 1, kI, kI, false},
                    OriginCase{"NoColon", "http://127.0.0.1", 1, kI, kI, false},
                    OriginCase{"Localhost", "http://localhost:8080", 1, kI, kI, false},
                    OriginCase{"Https", "https://127.0.0.1:8080", 1, kI, kI, false},
                    OriginCase{"SchemeInCapitals", "HTTP://127.0.0.1:8080", 1, kI, kI, false},
                    OriginCase{"Version2", "http://127.0.0.1:8080", 2, kI, kI, false},
                    OriginCase{"Version0", "http://127.0.0.1:8080", 0, kI, kI, false},
                    OriginCase{"InstanceInOtherCase", "http://127.0.0.1:8080", 1, "DEV07E-42-1700000000000000000", kI,
                               false},
                    OriginCase{"InstanceWithTrailingSpace", "http://127.0.0.1:8080", 1, kI + " ", kI, false},
                    OriginCase{"EmptyExpectedInstance", "http://127.0.0.1:8080", 1, "", "", false},
                    OriginCase{"NavigationWord", "http://127.0.0.1:8080", 1, "navigation", "navigation", true}),
    [](const testing::TestParamInfo<OriginCase>& info) { return std::string(info.param.name); });

TEST(ReadinessFailureTextTest, NamesTheStateOnlyForTheDiagnosticLine) {
  EXPECT_EQ(readiness_failure_text("QUENVAR_NATIVE_DIAGNOSTIC:STATE_UNAVAILABLE\r\n"), kStateUnavailableText);
  EXPECT_EQ(readiness_failure_text("boot\nQUENVAR_NATIVE_DIAGNOSTIC:STATE_UNAVAILABLE"), kStateUnavailableText);
  EXPECT_EQ(readiness_failure_text(""), kHostReadinessUnavailableText);
  EXPECT_EQ(readiness_failure_text(" QUENVAR_NATIVE_DIAGNOSTIC:STATE_UNAVAILABLE\n"), kHostReadinessUnavailableText);
  // A carriage return is dropped only in front of a line feed. At the very end it stays part of
  // the line, which then no longer matches.
  EXPECT_EQ(readiness_failure_text("QUENVAR_NATIVE_DIAGNOSTIC:STATE_UNAVAILABLE\r"), kHostReadinessUnavailableText);
}

TEST(Ipv4SocketAddressTest, ReadsDottedOctetsAndPort) {
  using platform::Ipv4SocketAddress;
  EXPECT_EQ(platform::parse_ipv4_socket_address("127.0.0.1:8080"), (Ipv4SocketAddress{{127, 0, 0, 1}, 8080}));
  EXPECT_EQ(platform::parse_ipv4_socket_address("255.255.255.255:65535"),
            (Ipv4SocketAddress{{255, 255, 255, 255}, 65535}));
  // Parsing is strict: exactly four octets without leading zeros, a port up to 65535, and nothing
  // before or after.
  for (const char* text : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:8080/", "127.0.0:80",
                           "127.0.0.1.1:80", "127.0.0.01:80", "256.0.0.1:80", "127..0.1:80", " 127.0.0.1:80",
                           "localhost:80", "127.0.0.1:+80", "[::1]:80"}) {
    EXPECT_EQ(platform::parse_ipv4_socket_address(text), std::nullopt) << text;
  }
}

}  // namespace

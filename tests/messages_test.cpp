/*
 * Checks how an internal failure text becomes the sentence shown to the user, and what show_error
 * writes when there is no display. An internal text has to match as a whole, byte for byte; the
 * other texts tried here get the default sentence. Two suites feed the same parameterised test,
 * one with texts that have a sentence and one with texts that just miss.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The fallback sentence; given as input, it comes back unchanged.
constexpr std::string_view kDefault =
    "Native startup failed. Check WebView2 and the dedicated candidate installation; close and reopen.";
constexpr std::string_view kStateUnavailable =
    "This table is already open or its exclusive state is unavailable. Close the existing development candidate "
    "and retry.";

struct MessageCase {
  // Both views point into literals, which live as long as the program; a view of a temporary
  // string would dangle by the time the test runs.
  std::string_view internal_text;
  std::string_view sentence;
};

class UserMessageFor : public testing::TestWithParam<MessageCase> {};

TEST_P(UserMessageFor, MapsTheTextToItsSentence) {
  EXPECT_EQ(user_message_for(GetParam().internal_text), GetParam().sentence);
}

// Different texts may share a sentence: three launch failures end in the one about the packaged
// Node or host.
INSTANTIATE_TEST_SUITE_P(
    Rows, UserMessageFor,
    testing::Values(
        MessageCase{"Host readiness frame invalid",
                    "Host readiness frame invalid. Reinstall the development candidate."},
        MessageCase{"Host origin, version or instance refused",
                    "Host origin, version or instance refused. Reinstall the development candidate."},
        MessageCase{"Host readiness unavailable or delayed; reopen candidate",
                    "Host readiness unavailable or delayed. Check the packaged runtime and reopen the development "
                    "candidate."},
        // A text that reads like a sentence still maps to row 3's sentence.
        MessageCase{"Host readiness unavailable. Check the packaged runtime and reopen the development candidate.",
                    "Host readiness unavailable or delayed. Check the packaged runtime and reopen the development "
                    "candidate."},
        MessageCase{"Host loopback port inaccessible",
                    "Host loopback port inaccessible. Close and reopen the development candidate."},
        MessageCase{"Native host entry unavailable",
                    "Packaged Node or host unavailable. Reinstall the development candidate."},
        MessageCase{"Packaged Node unavailable; reinstall development candidate",
                    "Packaged Node or host unavailable. Reinstall the development candidate."},
        MessageCase{"Cannot launch packaged Node host",
                    "Packaged Node or host unavailable. Reinstall the development candidate."},
        MessageCase{"Cannot open dedicated synthetic state",
                    "Dedicated synthetic state unavailable. Verify access to this development candidate's data "
                    "directory."},
        MessageCase{kStateUnavailable, kStateUnavailable}));

// A lower-case first letter, a space or line feed at an end, or an added full stop is enough to
// miss. The length 32 is the text's 31 characters plus the NUL; without it the view would stop
// before the NUL and match. A finished sentence fed back in can give the default, so map a text
// once, not twice.
INSTANTIATE_TEST_SUITE_P(
    NearMissesAndUnmapped, UserMessageFor,
    testing::Values(MessageCase{"", kDefault}, MessageCase{"Native build unavailable", kDefault},
                    MessageCase{"Native window unavailable", kDefault},
                    MessageCase{"Cannot open dedicated installed test state", kDefault},
                    MessageCase{"host readiness frame invalid", kDefault},
                    MessageCase{"Host readiness frame invalid ", kDefault},
                    MessageCase{"Host readiness frame invalid.", kDefault},
                    MessageCase{" Cannot launch packaged Node host", kDefault},
                    MessageCase{"Cannot launch packaged Node host\n", kDefault},
                    MessageCase{"Host readiness frame invalid. Reinstall the development candidate.", kDefault},
                    MessageCase{std::string_view("Host loopback port inaccessible\0", 32), kDefault},
                    MessageCase{kDefault, kDefault}));

// Without a display the box's text goes only to standard error.
TEST(ShowError, WithoutDisplayWritesTheBoxTextOnceToStandardError) {
  testing::internal::CaptureStderr();
  show_error("The owned host stopped unexpectedly.");
  // The whole capture is compared, so a second copy of the text or a stray message on standard
  // error fails the test.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Quenvar 2 Zizazadivadidur 07e\nThe owned host stopped unexpectedly.\n");
}

}  // namespace

/*
 * Translates internal error texts into sentences for the user, and shows messages in a box. The
 * two steps are separate: show_error displays its argument as given, so an internal text has to
 * pass through user_message_for first.
 */
#include "messages.h"

#include <array>
#include <string>
#include <utility>

#include "desktop/application.h"
#include "failure_texts.h"
#include "host_origin.h"

namespace {

// Shared by two rows, so that both internal texts give the user the same wording.
constexpr std::string_view kReadinessDelayedSentence =
    "Host readiness unavailable or delayed. Check the packaged runtime and reopen the development candidate.";
// Shared by the three rows about the host entry, the packaged Node and the launch.
constexpr std::string_view kHostUnavailable = "Packaged Node or host unavailable. Reinstall the development candidate.";
// An internal text without a row in the table reaches the user as this general startup failure.
constexpr std::string_view kDefaultSentence =
    "Native startup failed. Check WebView2 and the dedicated candidate installation; close and reopen.";

// The message table, one entry per internal text, in the table's row order;
// a row with several texts gives consecutive entries with one sentence.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kMessageTable{{
    {kReadinessFrameInvalid, "Host readiness frame invalid. Reinstall the development candidate."},
    {kReadinessRecordRefused, "Host origin, version or instance refused. Reinstall the development candidate."},
    {kReadinessDelayed, kReadinessDelayedSentence},
    {kHostReadinessUnavailableText, kReadinessDelayedSentence},
    {kLoopbackPortInaccessible, "Host loopback port inaccessible. Close and reopen the development candidate."},
    {kHostEntryUnavailable, kHostUnavailable},
    {kPackagedNodeUnavailable, kHostUnavailable},
    {kCannotLaunchHost, kHostUnavailable},
    {kStateRootError,
     "Dedicated synthetic state unavailable. Verify access to this development candidate's data directory."},
    {kStateUnavailableText, kStateUnavailableText},
}};

constexpr std::string_view kCaption = "Quenvar 2 Zizazadivadidur";
constexpr std::string_view kProductLine = "Quenvar 2 Zizazadivadidur 07e";

}  // namespace

std::string_view user_message_for(std::string_view internal_text) {
  for (const auto& [text, sentence] : kMessageTable) {
    // The whole text has to match: an internal text with a detail appended would miss its row and
    // get the default sentence.
    if (text == internal_text) return sentence;
  }
  return kDefaultSentence;
}

void show_error(std::string_view message) {
  std::string text(kProductLine);
  text += '\n';
  text += message;
  desktop::show_message_box(kCaption, text);
}

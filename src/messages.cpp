#include "messages.h"

#include <array>
#include <string>
#include <utility>

#include "desktop/application.h"

namespace {

constexpr std::string_view kReadinessDelayed =
    "Host readiness unavailable or delayed. Check the packaged runtime and reopen the development candidate.";
constexpr std::string_view kHostUnavailable = "Packaged Node or host unavailable. Reinstall the development candidate.";
constexpr std::string_view kStateUnavailable =
    "This table is already open or its exclusive state is unavailable. Close the existing development "
    "candidate and retry.";
constexpr std::string_view kDefaultSentence =
    "Native startup failed. Check WebView2 and the dedicated candidate installation; close and reopen.";

// The message table, one entry per internal text, in the table's row order;
// a row with several texts gives consecutive entries with one sentence.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kMessageTable{{
    {"Host readiness frame invalid", "Host readiness frame invalid. Reinstall the development candidate."},
    {"Host origin, version or instance refused",
     "Host origin, version or instance refused. Reinstall the development candidate."},
    {"Host readiness unavailable or delayed; reopen candidate", kReadinessDelayed},
    {"Host readiness unavailable. Check the packaged runtime and reopen the development candidate.", kReadinessDelayed},
    {"Host loopback port inaccessible", "Host loopback port inaccessible. Close and reopen the development candidate."},
    {"Native host entry unavailable", kHostUnavailable},
    {"Packaged Node unavailable; reinstall development candidate", kHostUnavailable},
    {"Cannot launch packaged Node host", kHostUnavailable},
    {"Cannot open dedicated synthetic state",
     "Dedicated synthetic state unavailable. Verify access to this development candidate's data directory."},
    {kStateUnavailable, kStateUnavailable},
}};

constexpr std::string_view kCaption = "Quenvar 2 Zizazadivadidur";
constexpr std::string_view kProductLine = "Quenvar 2 Zizazadivadidur 07e";

}  // namespace

std::string_view user_message_for(std::string_view internal_text) {
  for (const auto& [text, sentence] : kMessageTable) {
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

// Compares the standard-error matcher with a reference that looks for the
// diagnostic line the other way round: find each occurrence of its text and
// check what stands on either side. Text that is not valid UTF-8 as a whole
// holds no line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "host_protocol.h"
#include "utf8.h"

namespace {

// A line feed before it (or the start), and after it the end, a line feed,
// or a carriage return right before a line feed.
bool reference_holds(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  for (std::size_t at = text.find(kStateUnavailableLine); at != std::string_view::npos;
       at = text.find(kStateUnavailableLine, at + 1)) {
    const std::string_view after = text.substr(at + kStateUnavailableLine.size());
    const bool starts_line = at == 0 || text[at - 1] == '\n';
    const bool ends_line = after.empty() || after.starts_with('\n') || after.starts_with("\r\n");
    if (starts_line && ends_line) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(holds_state_unavailable_line(text) == reference_holds(text));
  return 0;
}

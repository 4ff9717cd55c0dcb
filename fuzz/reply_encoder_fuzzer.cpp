// Encodes replies with arbitrary ids and paths. Every reply is one line; for
// UTF-8 members (all that the shell ever sends) it must be byte for byte what
// nlohmann::json writes for the same object: compact, keys in ascending
// order, the short escapes and \u00xx for the other control characters, the
// rest as itself. It must also read back to the same members.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "host_protocol.h"
#include "picker_reply.h"
#include "utf8.h"

namespace {

constexpr PickerStatus kStatuses[] = {PickerStatus::Selected, PickerStatus::Cancelled, PickerStatus::Denied,
                                      PickerStatus::Error};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const PickerStatus status = input.PickValueInArray(kStatuses);
  const std::string id = input.ConsumeRandomLengthString();
  const std::string path = input.ConsumeRemainingBytesAsString();
  const PickerReply reply{status, path};

  const std::string line = encode_reply(id, reply);
  FUZZ_CHECK(line.ends_with("}\n") && line.find('\n') == line.size() - 1);
  if (!is_valid_utf8(id) || !is_valid_utf8(path)) return 0;

  nlohmann::json expected{{"id", id}, {"status", status_text(status)}, {"type", kDirectoryPickedType}};
  if (status == PickerStatus::Selected) expected["path"] = path;
  FUZZ_CHECK(line == expected.dump() + "\n");
  FUZZ_CHECK(nlohmann::json::parse(line) == expected);
  return 0;
}

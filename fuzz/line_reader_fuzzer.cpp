// Feeds the bounded line reader in chunks that the input chooses, and
// compares every line it reads with the same stream cut by the rule
// directly: up to and including the first line feed, at most `budget` bytes,
// or what is left; empty at the end; not valid UTF-8 fails the read. Where
// the chunks fall must make no difference.
//
// The chunks travel as the packets of a sequenced-packet socket: each read
// returns one packet, as a pipe read returns what one write put there, but in
// one thread and with the cuts the input's, not the scheduler's. A chunk is
// at most the reader's buffer, which it always reads into when empty, so no
// packet is ever cut.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz_check.h"
#include "line_reader.h"
#include "utf8.h"

namespace {

constexpr std::size_t kBudgets[] = {kLineBudget, 1, 2, 3, 4, BufferedReader::kBufferSize - 1,
                                    BufferedReader::kBufferSize, BufferedReader::kBufferSize + 1};
// Keep every packet of an input within the socket's send buffer.
constexpr std::size_t kMaxChosenChunks = 64;
constexpr std::size_t kMaxInput = 32 * 1024;

struct Expected {
  std::string line;
  bool invalid = false;
};

std::vector<Expected> cut(std::string_view stream, std::size_t budget) {
  std::vector<Expected> lines;
  while (!stream.empty()) {
    const std::size_t feed = stream.substr(0, budget).find('\n');
    const std::size_t length = feed == std::string_view::npos ? std::min(budget, stream.size()) : feed + 1;
    const std::string_view line = stream.substr(0, length);
    lines.push_back({std::string(line), !is_valid_utf8(line)});
    stream.remove_prefix(length);
  }
  return lines;
}

// The read end of a socket that holds the chunks, one packet each, and then
// the end of the stream.
platform::Pipe fed_stream(const std::vector<std::string>& chunks) {
  int ends[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0);
  for (const std::string& chunk : chunks) {
    const ssize_t sent = ::send(ends[1], chunk.data(), chunk.size(), MSG_DONTWAIT);
    FUZZ_CHECK(sent == static_cast<ssize_t>(chunk.size()));
  }
  ::close(ends[1]);
  return platform::Pipe(ends[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  FuzzedDataProvider input(data, size);
  const std::size_t budget = input.PickValueInArray(kBudgets);
  std::vector<std::string> chunks;
  std::string stream;
  while (input.remaining_bytes() > 0) {
    const std::size_t length = chunks.size() < kMaxChosenChunks
                                   ? input.ConsumeIntegralInRange<std::size_t>(1, BufferedReader::kBufferSize)
                                   : BufferedReader::kBufferSize;
    std::string chunk = input.ConsumeBytesAsString(length);
    if (chunk.empty()) break;  // an empty packet would read as the end
    stream += chunk;
    chunks.push_back(std::move(chunk));
  }

  BufferedReader reader(fed_stream(chunks));
  for (const Expected& expected : cut(stream, budget)) {
    const auto line = reader.read_line(budget);
    if (expected.invalid) {
      FUZZ_CHECK(!line && line.error() == std::errc::illegal_byte_sequence);
    } else {
      FUZZ_CHECK(line && *line == expected.line);
    }
  }
  const auto end = reader.read_line(budget);
  FUZZ_CHECK(end && end->empty());
  return 0;
}

/*
 * Finds an asset by exact key and unpacks it into a fresh buffer on each lookup. A missing key and
 * a damaged stream both come back as nothing, so a caller cannot tell them apart.
 */
#include "asset_store.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "invariant.h"

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

// Nothing unless the bytes are exactly one complete Brotli stream.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> compressed) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) invariant_failed("cannot allocate a Brotli decoder");

  // At least one byte, so that doubling grows it.
  std::vector<std::uint8_t> out(std::max<std::size_t>(compressed.size(), 1));
  const std::uint8_t* next_in = compressed.data();
  std::size_t available_in = compressed.size();
  std::size_t produced = 0;
  for (;;) {
    // Recomputed on every pass, since growing the vector may move its storage; produced keeps the
    // write position as an offset that survives the move.
    std::uint8_t* next_out = out.data() + produced;
    std::size_t available_out = out.size() - produced;
    auto result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // 100 compressed bytes start with 100 bytes of room, then 200, then 400. The decoder keeps
        // its state and its place in the input, so decoding resumes where it stopped.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // bytes after the stream's end
        out.resize(produced);
        return out;
      default:  // corrupt, or truncated: no more input will come
        return std::nullopt;
    }
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> AssetStore::lookup(std::string_view key) const {
  auto asset = std::ranges::find(assets_, key, &StoredAsset::key);
  if (asset == assets_.end()) return std::nullopt;
  return decompress(asset->compressed);
}

std::vector<std::string> AssetStore::policy_hashes(std::string_view) const { return {}; }

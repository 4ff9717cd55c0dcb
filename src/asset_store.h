#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One stored asset: its key and its Brotli-compressed bytes, both borrowed.
struct StoredAsset {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

// Read-only tables borrowed from the executable; lookups decompress anew, so
// they need no lock and each caller owns its buffer.
class AssetStore {
 public:
  explicit AssetStore(std::span<const StoredAsset> assets) : assets_(assets) {}

  // The decompressed asset, or nothing when the key is not stored or its
  // bytes are not one complete Brotli stream.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;
  // Hashes of inline scripts and styles for a page: always empty here.
  std::vector<std::string> policy_hashes(std::string_view key) const;
  std::span<const StoredAsset> assets() const { return assets_; }

 private:
  std::span<const StoredAsset> assets_;
};

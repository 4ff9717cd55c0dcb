#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The fixed description of the application that the desktop layer is
// started with. Every value is fixed at build time.

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
  bool operator==(const SemanticVersion&) const = default;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string content_security_policy;
};

struct WindowIcon {
  std::span<const std::uint8_t> rgba;  // borrowed from the executable's data
  int width = 0;
  int height = 0;
};

// One stored asset: its key and its Brotli-compressed bytes, both borrowed.
struct StoredAsset {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

// Read-only tables borrowed from the executable; lookups decompress anew.
class AssetStore {
 public:
  explicit AssetStore(std::span<const StoredAsset> assets) : assets_(assets) {}

  // The decompressed asset, or nothing when the key is not stored or its
  // bytes do not decompress.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;
  // Hashes of inline scripts and styles for a page: always empty here.
  std::vector<std::string> policy_hashes(std::string_view key) const;
  std::span<const StoredAsset> assets() const { return assets_; }

 private:
  std::span<const StoredAsset> assets_;
};

struct AppContext {
  AppConfig config;
  AssetStore assets;
  WindowIcon default_window_icon;
  PackageInfo package;
};

// The store over the page compiled into the executable.
AssetStore embedded_asset_store();

AppContext generate_context(AssetStore assets);

#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "asset_store.h"
#include "semantic_version.h"

// The fixed description of the application that the desktop layer is
// started with. Every value is fixed at build time.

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

struct AppContext {
  AppConfig config;
  AssetStore assets;
  WindowIcon default_window_icon;
  PackageInfo package;
};

// The store over the page compiled into the executable.
AssetStore embedded_asset_store();

AppContext generate_context(AssetStore assets);

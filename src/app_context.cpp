/*
 * Supplies the fixed values the desktop layer starts with. One function wraps the single
 * compiled-in page in a store; the other takes a store from its caller and copies the constants
 * below into the context around it.
 */
#include "app_context.h"

#include "embedded_page.h"
#include "invariant.h"
#include "window_icon.h"

namespace {

constexpr std::string_view kProductName = "O Quenvar Vired S11";
constexpr std::string_view kVersion = "0.15.8";
constexpr std::string_view kIdentifier = "local.tavesk.quenvar2.testm1s11";
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'";
constexpr std::string_view kPackageName = "quenvar-2-native-dev";

SemanticVersion package_version() {
  auto version = parse_semantic_version(kVersion);
  // A malformed kVersion ends here, before the empty optional could be dereferenced.
  if (!version) invariant_failed("the package version is not a semantic version");
  return *version;
}

}  // namespace

AssetStore embedded_asset_store() {
  // Static because the store keeps only a span over this array; a local array would dangle once
  // the function returned.
  static const StoredAsset assets[] = {{"/index.html", compressed_index_html()}};
  return AssetStore(assets);
}

AppContext generate_context(AssetStore assets) {
  return AppContext{
      .config = {.product_name = std::string(kProductName),
                 .version = std::string(kVersion),
                 .identifier = std::string(kIdentifier),
                 .content_security_policy = std::string(kContentSecurityPolicy)},
      .assets = assets,
      .default_window_icon = {.rgba = window_icon_rgba(), .width = kWindowIconWidth, .height = kWindowIconHeight},
      .package = {.name = std::string(kProductName),
                  .version = package_version(),
                  .authors = {},
                  .description = {},
                  .package_name = std::string(kPackageName)},
  };
}

// Reads the executable's own resources back, as Windows loads them, and
// compares them with the icon, version block and manifest it must carry.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app_context.h"
#include "support/win32_test_support.h"
#include "window_icon.h"

namespace {

constexpr WORD kEnglishUs = 1033;
constexpr WORD kIconGroupId = 32512;

// Reads a little-endian number: the bytes BD 04 give 0x04BD. There is no bounds check, so at + 1
// must lie inside the span.
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
// The low half comes first: BD 04 EF FE gives 0xFEEF04BD. The cast comes before the shift because
// a 16-bit value is promoted to signed int, where a set top bit would be shifted into the sign.
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return u16(bytes, at) | static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}

// Each test loads the executable anew and frees it afterwards. The spans returned by bytes() point
// into that mapping and are valid only until TearDown.
class Resources : public testing::Test {
 protected:
  void SetUp() override {
    // Loaded as data only: none of its code runs and its imports are not resolved, but its
    // resources can be found as in a loaded module.
    module_ =
        ::LoadLibraryExW(quenvar_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << quenvar_exe().string();
  }
  void TearDown() override {
    // gtest calls TearDown even when an assertion in SetUp has failed, so the handle may be null
    // here.
    if (module_ != nullptr) ::FreeLibrary(module_);
  }

  // Every resource of the type, by number, with the languages it is in.
  std::map<WORD, std::set<WORD>> inventory(LPCWSTR type) const {
    std::map<WORD, std::set<WORD>> found;
    ::EnumResourceNamesW(
        module_, type,
        [](HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR data) -> BOOL {
          // A lambda used as a Windows callback cannot capture, so the map travels through the
          // LONG_PTR parameter.
          auto& found = *reinterpret_cast<std::map<WORD, std::set<WORD>>*>(data);
          if (!IS_INTRESOURCE(name)) {
            // Creates the key 0, which is in no expected inventory, so a named resource makes the
            // comparison fail.
            found[0];  // a named resource: none is expected
            return TRUE;
          }
          // For a numbered resource the "name" pointer is not an address; its value is the number.
          const auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
          ::EnumResourceLanguagesW(
              module, type, name,
              [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages) -> BOOL {
                reinterpret_cast<std::set<WORD>*>(languages)->insert(language);
                return TRUE;
              },
              reinterpret_cast<LONG_PTR>(&found[id]));
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    return found;
  }

  std::span<const std::uint8_t> bytes(LPCWSTR type, WORD id) const {
    const HRSRC found = ::FindResourceExW(module_, type, MAKEINTRESOURCEW(id), kEnglishUs);
    // A missing resource becomes an empty span, which the size assertions in the icon tests catch
    // before a field is read.
    if (found == nullptr) return {};
    const HGLOBAL loaded = ::LoadResource(module_, found);
    return {static_cast<const std::uint8_t*>(::LockResource(loaded)), ::SizeofResource(module_, found)};
  }

  HMODULE module_ = nullptr;
};

// Whole maps are compared, so a missing resource, an extra number and an extra language each fail
// the test.
TEST_F(Resources, EachKindIsOneResourceInEnglishUs) {
  using Inventory = std::map<WORD, std::set<WORD>>;
  EXPECT_EQ(inventory(RT_GROUP_ICON), (Inventory{{kIconGroupId, {kEnglishUs}}}));
  EXPECT_EQ(inventory(RT_ICON), (Inventory{{1, {kEnglishUs}}}));
  EXPECT_EQ(inventory(RT_VERSION), (Inventory{{1, {kEnglishUs}}}));
  EXPECT_EQ(inventory(RT_MANIFEST), (Inventory{{1, {kEnglishUs}}}));
}

TEST_F(Resources, IconGroupHoldsOne64By64ImageAtFourBits) {
  const auto group = bytes(RT_GROUP_ICON, kIconGroupId);
  // 6 bytes of header and 14 for each image. The same entry in an .ico file has 16 bytes, because
  // it ends in a 4-byte file offset where the resource has a 2-byte number.
  ASSERT_EQ(group.size(), 6u + 14u);
  EXPECT_EQ(u16(group, 0), 0);  // reserved
  EXPECT_EQ(u16(group, 2), 1);  // icons, not cursors
  EXPECT_EQ(u16(group, 4), 1);  // one image
  EXPECT_EQ(group[6], 64);
  EXPECT_EQ(group[7], 64);
  EXPECT_EQ(group[8], 16);       // colours
  EXPECT_EQ(u16(group, 10), 1);  // planes
  EXPECT_EQ(u16(group, 12), 4);  // bits per pixel
  EXPECT_EQ(u32(group, 14), bytes(RT_ICON, 1).size());
  EXPECT_EQ(u16(group, 18), 1);  // the image's resource number
}

// The colours of the standard 16-colour palette, in index order.
constexpr std::array<std::array<std::uint8_t, 3>, 16> kStandardPalette = {{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

TEST_F(Resources, IconImageIsTheWindowIconOverTheStandardPaletteWithAnEmptyMask) {
  const auto image = bytes(RT_ICON, 1);
  // A row of 64 pixels takes 32 bytes at four bits each, and 8 bytes in the one-bit mask. Together
  // that is 40 + 64 + 2048 + 512 = 2664 bytes.
  constexpr std::size_t kHeader = 40, kPalette = 16 * 4, kPixels = 64 * 32, kMask = 64 * 8;
  ASSERT_EQ(image.size(), kHeader + kPalette + kPixels + kMask);
  EXPECT_EQ(u32(image, 0), kHeader);
  EXPECT_EQ(u32(image, 4), 64u);
  EXPECT_EQ(u32(image, 8), 128u);  // the picture and its mask
  EXPECT_EQ(u16(image, 12), 1);
  EXPECT_EQ(u16(image, 14), 4);
  EXPECT_EQ(u32(image, 16), 0u);  // uncompressed
  for (std::size_t i = 0; i < kStandardPalette.size(); ++i) {
    const std::size_t at = kHeader + 4 * i;
    // Palette entries are stored as blue, green, red and a spare byte, so they are read backwards:
    // entry 1, {128, 0, 0}, is stored as 0, 0, 128.
    EXPECT_EQ((std::array<std::uint8_t, 3>{image[at + 2], image[at + 1], image[at]}), kStandardPalette[i])
        << "palette entry " << i;
  }
  const auto rgba = window_icon_rgba();
  // Differences are counted, so that a wrong picture gives one failure instead of up to 4096.
  int differing = 0;
  for (int row = 0; row < 64; ++row) {
    for (int column = 0; column < 64; ++column) {
      // Rows are stored from the bottom up, two pixels a byte, the left one high.
      const std::uint8_t packed = image[kHeader + kPalette + static_cast<std::size_t>(63 - row) * 32 + column / 2];
      // For row 0, column 3 the byte is number 40 + 64 + 63 * 32 + 1 = 2121, and the odd column
      // takes its low half.
      const int index = column % 2 == 0 ? packed >> 4 : packed & 0xF;
      // The window icon has four bytes a pixel and runs from the top down. Its fourth byte is not
      // compared.
      const std::size_t at = static_cast<std::size_t>(row * 64 + column) * 4;
      const std::array<std::uint8_t, 3> expected = {rgba[at], rgba[at + 1], rgba[at + 2]};
      if (kStandardPalette[static_cast<std::size_t>(index)] != expected) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  // A mask bit of 0 means that the pixel is drawn, so an all-zero mask makes the whole square
  // opaque.
  const auto mask = image.subspan(kHeader + kPalette + kPixels);
  EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](std::uint8_t byte) { return byte == 0; }));
}

// One node of the version block: its key, its value's bytes and its children.
struct VersionNode {
  std::wstring key;
  // A view into the loaded module, not a copy, so a node must not outlive the fixture's handle.
  std::span<const std::uint8_t> value;
  bool text = false;
  std::vector<VersionNode> children;
};

// Rounds up to the next multiple of four: 38 becomes 40, and 40 stays.
std::size_t aligned(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// Reads one node and, by recursion, those below it. Offsets count from the node's own start; this
// agrees with the padding of the whole block because children start on multiples of four.
VersionNode parse_version_node(std::span<const std::uint8_t> bytes) {
  VersionNode node;
  const std::size_t length = u16(bytes, 0);
  const std::size_t value_length = u16(bytes, 2);
  node.text = u16(bytes, 4) == 1;
  // The key follows three 16-bit words: the length, the value's length and the type.
  std::size_t at = 6;
  for (; u16(bytes, at) != 0; at += 2) node.key += static_cast<wchar_t>(u16(bytes, at));
  // The 2 steps over the key's terminator. For the root, 15 characters end at 6 + 30 = 36, so the
  // value starts at aligned(38) = 40.
  at = aligned(at + 2);
  // A text value's length counts its UTF-16 units, its terminator included.
  const std::size_t value_bytes = node.text ? value_length * 2 : value_length;
  node.value = bytes.subspan(at, value_bytes);
  at = aligned(at + value_bytes);
  // What is left of the node's length is children. A child's length leaves out the padding behind
  // it, so the position is aligned after each one and may pass the end after the last.
  while (at < length) {
    const std::size_t child_length = u16(bytes, at);
    node.children.push_back(parse_version_node(bytes.subspan(at, child_length)));
    at = aligned(at + child_length);
  }
  return node;
}

// Stops at the terminator or at the end of the value, so an empty value gives an empty text.
std::wstring text_of(const VersionNode& node) {
  std::wstring text;
  for (std::size_t at = 0; at + 1 < node.value.size() && u16(node.value, at) != 0; at += 2) {
    text += static_cast<wchar_t>(u16(node.value, at));
  }
  return text;
}

TEST_F(Resources, VersionBlockCarriesTheProductsVersionAndNames) {
  const VersionNode root = parse_version_node(bytes(RT_VERSION, 1));
  EXPECT_EQ(root.key, L"VS_VERSION_INFO");
  ASSERT_EQ(root.value.size(), 52u);  // VS_FIXEDFILEINFO
  // The 52 bytes are read as 13 numbers of 32 bits. A version takes two of them with two parts
  // each: 0x0000000F is 0 and 15, 0x00080000 is 8 and 0.
  const std::array<std::uint32_t, 13> fixed = [&] {
    std::array<std::uint32_t, 13> words{};
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = u32(root.value, 4 * i);
    return words;
  }();
  const std::array<std::uint32_t, 13> expected = {
      0xFEEF04BD,              // signature
      0x00010000,              // structure version
      0x0000000F, 0x00080000,  // file version 0.15.8.0
      0x0000000F, 0x00080000,  // product version 0.15.8.0
      0x3F,       0,           // flags mask, flags
      0x40004,                 // VOS_NT_WINDOWS32
      1,          0,           // VFT_APP, no subtype
      0,          0,           // no date
  };
  EXPECT_EQ(fixed, expected);

  ASSERT_EQ(root.children.size(), 2u);
  const VersionNode& strings = root.children[0];
  EXPECT_EQ(strings.key, L"StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  // The key is the language and the code page in hex: 0000 and 04b0, which is 1200. It has to
  // agree with the Translation pair checked at the end.
  EXPECT_EQ(strings.children[0].key, L"000004b0");
  std::vector<std::pair<std::wstring, std::wstring>> values;
  for (const VersionNode& value : strings.children[0].children) values.emplace_back(value.key, text_of(value));
  const AppConfig config = generate_context(embedded_asset_store()).config;
  // Widened character by character, which is right for ASCII text such as the two values expected
  // below.
  const std::wstring product(config.product_name.begin(), config.product_name.end());
  const std::wstring version(config.version.begin(), config.version.end());
  // The configuration is held against fixed text first, so a wrong value shared by it and the
  // resource would still be noticed.
  EXPECT_EQ(product, L"O Quenvar Vired S11");
  EXPECT_EQ(version, L"0.15.8");
  const std::vector<std::pair<std::wstring, std::wstring>> expected_values = {
      {L"CompanyName", L"tavesk"}, {L"FileDescription", product}, {L"FileVersion", version},
      {L"ProductName", product},   {L"ProductVersion", version},
  };
  // Compared as lists, so the order of the strings counts as well as their content.
  EXPECT_EQ(values, expected_values);

  const VersionNode& variables = root.children[1];
  EXPECT_EQ(variables.key, L"VarFileInfo");
  ASSERT_EQ(variables.children.size(), 1u);
  EXPECT_EQ(variables.children[0].key, L"Translation");
  ASSERT_EQ(variables.children[0].value.size(), 4u);
  EXPECT_EQ(u16(variables.children[0].value, 0), 0);     // language neutral
  EXPECT_EQ(u16(variables.children[0].value, 2), 1200);  // UTF-16
}

TEST_F(Resources, ManifestDependsOnCommonControlsSixAndNothingElse) {
  const auto raw = bytes(RT_MANIFEST, 1);
  const std::string manifest(raw.begin(), raw.end());
  const std::regex dependency("<dependency>");
  EXPECT_EQ(std::distance(std::sregex_iterator(manifest.begin(), manifest.end(), dependency), std::sregex_iterator()),
            1);
  std::smatch identity;
  // The first match supplies the attribute list: everything up to the tag's closing "/>". White
  // space between the two tags is allowed.
  ASSERT_TRUE(std::regex_search(manifest, identity, std::regex("<dependentAssembly>\\s*<assemblyIdentity([^>]*)/>")));
  std::map<std::string, std::string> attributes;
  const std::string list = identity[1];
  const std::regex attribute("(\\w+)=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), attribute); it != std::sregex_iterator(); ++it) {
    attributes[(*it)[1]] = (*it)[2];
  }
  const std::map<std::string, std::string> expected = {
      {"type", "win32"},
      {"name", "Microsoft.Windows.Common-Controls"},
      {"version", "6.0.0.0"},
      {"processorArchitecture", "*"},
      {"publicKeyToken", "6595b64144ccf1df"},
      {"language", "*"},
  };
  // A map ignores the order in which attributes are written, but an extra or missing one still
  // fails.
  EXPECT_EQ(attributes, expected);
  // Searched as plain text in the whole manifest, so these words may not appear even in a comment
  // there.
  for (const char* absent : {"requestedExecutionLevel", "trustInfo", "dpiAware", "dpiAwareness", "supportedOS",
                             "compatibility", "<application"}) {
    EXPECT_EQ(manifest.find(absent), std::string::npos) << absent;
  }
}

}  // namespace

/*
 * Compares what the build embedded with values written out here and with the page file in the
 * source tree, which must be readable when the tests run. Page tests go through the embedded
 * store's lookup. The stream tests put altered or handmade bytes into a store of their own and use
 * the same lookup. The last tests generate the whole context, checking its texts as plain values
 * and its icon pixel by pixel.
 */
#include "app_context.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Binary mode keeps the line feed as it is on disk. If the file can't be opened, the iterators
// meet at once and the result is empty.
Bytes page_on_disk() {
  std::ifstream in(SOURCE_DIR "/frontend/index.html", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes as_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(EmbeddedPage, LookupGivesThePageAsWritten) {
  Bytes expected = page_on_disk();
  // The middle dot counts as two bytes in UTF-8. Stopping here keeps an unreadable file from being
  // used as the reference.
  ASSERT_EQ(expected.size(), 105u);
  EXPECT_EQ(expected, as_bytes("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                               "<body>Quenvar 2 \xC2\xB7 Zizazadivadidur\n</body></html>"));

  auto page = embedded_asset_store().lookup("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(*page, expected);
}

TEST(EmbeddedPage, EachLookupGivesItsOwnBuffer) {
  AssetStore store = embedded_asset_store();
  auto first = store.lookup("/index.html");
  auto second = store.lookup("/index.html");
  ASSERT_TRUE(first && second);
  // Both results are alive at this point, so different addresses prove separate storage, not a
  // reused block.
  EXPECT_NE(first->data(), second->data());
  EXPECT_EQ(*first, *second);
}

TEST(EmbeddedPage, StoreHoldsOnlyThePageCompressed) {
  auto assets = embedded_asset_store().assets();
  // A fatal check, because the lines below index the first asset.
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].key, "/index.html");
  EXPECT_NE(Bytes(assets[0].compressed.begin(), assets[0].compressed.end()), page_on_disk());
}

TEST(EmbeddedPage, OnlyTheExactKeyIsFound) {
  AssetStore store = embedded_asset_store();
  // Near misses: no leading slash, other case, a cut name, a trailing slash or blank, a doubled
  // slash. None is normalised into a match.
  for (std::string_view key : {"index.html", "/INDEX.html", "/Index.html", "/index.htm", "/index.html/",
                               "/index.html ", "//index.html", "/", ""}) {
    EXPECT_FALSE(store.lookup(key).has_value()) << '"' << key << '"';
  }
}

// An unknown key gives the same empty answer as the known one, so emptiness doesn't tell whether
// an asset exists.
TEST(EmbeddedPage, PolicyHashesAreEmpty) {
  AssetStore store = embedded_asset_store();
  for (std::string_view key : {"/index.html", "/other.html", ""}) {
    EXPECT_TRUE(store.policy_hashes(key).empty()) << '"' << key << '"';
  }
}

// Lookups over stored bytes other than the build's page.
struct StreamCase {
  const char* name;
  Bytes stored;
  // Nothing here means that the lookup fails although the key is present.
  std::optional<Bytes> expected;
};

Bytes compressed_page() {
  auto stored = embedded_asset_store().assets()[0].compressed;
  return Bytes(stored.begin(), stored.end());
}

// Two cases are one byte away from the real stream, which must not be empty for pop_back: one
// loses its last byte, the other gains a zero after its end.
std::vector<StreamCase> stream_cases() {
  Bytes truncated = compressed_page();
  truncated.pop_back();
  Bytes trailing = compressed_page();
  trailing.push_back(0);
  return {
      {"empty", {}, std::nullopt},
      {"plain_page", page_on_disk(), std::nullopt},
      {"truncated_stream", truncated, std::nullopt},
      {"byte_after_stream", trailing, std::nullopt},
      {"one_byte", {0x0f, 0x00, 0x80, 0x78, 0x03}, as_bytes("x")},
      // 14 bytes that expand to 100000: the buffer must grow many times.
      {"large_expansion",
       {0x5f, 0x9f, 0x86, 0x81, 0x5f, 0x22, 0x2c, 0x1e, 0x0b, 0x04, 0xb2, 0xfc, 0x02, 0x00},
       Bytes(100000, 'a')},
  };
}

// Makes gtest print the case name in place of the object's bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StoredStream : public testing::TestWithParam<StreamCase> {};

TEST_P(StoredStream, DecompressesOnlyACompleteStream) {
  const StoredAsset assets[] = {{"/page", GetParam().stored}};
  // Comparing optionals covers both outcomes: two empty ones are equal, and an empty one never
  // equals a buffer.
  EXPECT_EQ(AssetStore(assets).lookup("/page"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredStream, testing::ValuesIn(stream_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GenerateContext, ConfigurationAndPackageAreTheBuildValues) {
  AppContext context = generate_context(embedded_asset_store());
  EXPECT_EQ(context.config.product_name, "O Quenvar Vired S11");
  EXPECT_EQ(context.config.version, "0.15.8");
  EXPECT_EQ(context.config.identifier, "local.tavesk.quenvar2.testm1s11");
  EXPECT_EQ(context.config.content_security_policy,
            "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'");

  EXPECT_EQ(context.package.name, "O Quenvar Vired S11");
  // The same version as the text above, split into numbers: "0.15.8" becomes 0, 15, 8, so both
  // expectations change together.
  EXPECT_EQ(context.package.version, (SemanticVersion{0, 15, 8, "", ""}));
  EXPECT_EQ(context.package.authors, "");
  EXPECT_EQ(context.package.description, "");
  EXPECT_EQ(context.package.package_name, "quenvar-2-native-dev");

  EXPECT_EQ(context.assets.lookup("/index.html"), page_on_disk());
}

// The default window icon, read pixel by pixel.
class WindowIconTest : public testing::Test {
 protected:
  using Rgba = std::tuple<int, int, int, int>;
  static constexpr Rgba kBlack{0, 0, 0, 255};
  static constexpr Rgba kYellow{255, 255, 0, 255};

  // Rows follow one another, four bytes to a pixel: at width 64, pixel(13, 13) starts at (13 * 64
  // + 13) * 4 = 3380. The caller keeps column and row inside the icon, as nothing is checked here.
  Rgba pixel(int column, int row) const {
    auto at = static_cast<std::size_t>((row * icon_.width + column) * 4);
    return {icon_.rgba[at], icon_.rgba[at + 1], icon_.rgba[at + 2], icon_.rgba[at + 3]};
  }
  // Both ends belong to the range.
  static bool in(int value, int first, int last) { return value >= first && value <= last; }

  WindowIcon icon_ = generate_context(embedded_asset_store()).default_window_icon;
};

TEST_F(WindowIconTest, IsOpaque64By64Rgba) {
  EXPECT_EQ(icon_.width, 64);
  EXPECT_EQ(icon_.height, 64);
  // 64 * 64 pixels of four bytes. The loop below then visits offsets 3, 7 and so on up to 16383.
  ASSERT_EQ(icon_.rgba.size(), 16384u);
  for (std::size_t alpha = 3; alpha < icon_.rgba.size(); alpha += 4) ASSERT_EQ(icon_.rgba[alpha], 255) << alpha;
}

// Each pair straddles an edge: the square covers 14 to 49 both ways, 36 pixels, with 14 black ones
// on either side.
TEST_F(WindowIconTest, CornersOfTheSquare) {
  EXPECT_EQ(pixel(13, 13), kBlack);
  EXPECT_EQ(pixel(50, 50), kBlack);
  EXPECT_EQ(pixel(14, 14), kYellow);
  EXPECT_EQ(pixel(49, 49), kYellow);
}

TEST_F(WindowIconTest, BlackFieldYellowSquareAndTheLetterInItsBox) {
  const std::set<Rgba> letter_colours = {kBlack, kYellow, {128, 128, 128, 255}, {128, 128, 0, 255},
                                         {0, 128, 0, 255}, {128, 0, 0, 255}};
  std::set<int> letter_columns, letter_rows;
  for (int row = 0; row < 64; ++row) {
    for (int column = 0; column < 64; ++column) {
      Rgba colour = pixel(column, row);
      if (!in(column, 14, 49) || !in(row, 14, 49)) {
        ASSERT_EQ(colour, kBlack) << column << ',' << row;
      } else if (!in(column, 24, 38) || !in(row, 24, 40)) {
        ASSERT_EQ(colour, kYellow) << column << ',' << row;
      } else {
        ASSERT_TRUE(letter_colours.contains(colour)) << column << ',' << row;
        // Mixed colours are allowed in the box but don't count towards the letter's extent; only
        // pure black does.
        if (colour == kBlack) letter_columns.insert(column), letter_rows.insert(row);
      }
    }
  }
  // The letter's black reaches every side of its box.
  EXPECT_EQ(*letter_columns.begin(), 24);
  EXPECT_EQ(*letter_columns.rbegin(), 38);
  EXPECT_EQ(*letter_rows.begin(), 24);
  EXPECT_EQ(*letter_rows.rbegin(), 40);
  // A capital O is hollow: its centre shows the square.
  EXPECT_EQ(pixel(31, 32), kYellow);
}

}  // namespace

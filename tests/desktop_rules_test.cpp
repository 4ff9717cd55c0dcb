/*
 * Checks two rules by tables: which proxy an argument string names, and which data folder follows
 * from an XDG value and a home value. Rows of each table reach a TEST_P body through GetParam(),
 * so a new case is a new row. Both functions get their inputs as arguments, so the cases need no
 * change to the process environment.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop/browser_arguments.h"
#include "desktop/local_data_folder.h"

namespace {

struct ProxyCase {
  std::string_view arguments;
  // Nothing is expected both when the switch is absent and when its value is empty.
  std::optional<std::string> proxy;
};

class ProxyServerArgument : public testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyServerArgument, FindsTheProxySwitch) {
  EXPECT_EQ(desktop::proxy_server_argument(GetParam().arguments), GetParam().proxy);
}

// The switch must be a whole word with exactly two dashes, and extra spaces are skipped. When it
// is repeated the last one wins: a:1 followed by b:2 gives b:2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyServerArgument,
    testing::Values(
        ProxyCase{"--disable-background-networking --disable-sync --no-first-run --no-default-browser-check "
                  "--proxy-server=http://127.0.0.1:9",
                  "http://127.0.0.1:9"},
        ProxyCase{"--disable-sync --no-first-run --no-default-browser-check", std::nullopt},
        ProxyCase{"", std::nullopt}, ProxyCase{"--proxy-server=", std::nullopt},
        ProxyCase{"  --proxy-server=http://a:1   --no-first-run ", "http://a:1"},
        ProxyCase{"--proxy-server=http://a:1 --proxy-server=http://b:2", "http://b:2"},
        ProxyCase{"--proxy-serverx=http://a:1 -proxy-server=http://b:2 x--proxy-server=http://c:3", std::nullopt}));

struct DataFolderCase {
  std::optional<std::string_view> xdg_data_home;
  std::optional<std::string_view> home;
  std::optional<std::string> folder;  // nothing: the failure text
};

class LocalDataFolder : public testing::TestWithParam<DataFolderCase> {};

TEST_P(LocalDataFolder, FollowsTheXdgRule) {
  const auto folder = desktop::local_data_folder(GetParam().xdg_data_home, GetParam().home, "local.id");
  if (GetParam().folder) {
    // This must be an ASSERT: the next line dereferences the result, which holds no path after a
    // failure.
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->string(), *GetParam().folder);
  } else {
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Cannot open dedicated synthetic state");
  }
}

// An unset, empty or relative XDG value falls back to .local/share below home. A home that is not
// absolute cannot serve either, so "relative" with "also/relative" fails.
INSTANTIATE_TEST_SUITE_P(Cases, LocalDataFolder,
                         testing::Values(DataFolderCase{"/x/data", "/home/u", "/x/data/local.id"},
                                         DataFolderCase{std::nullopt, "/home/u", "/home/u/.local/share/local.id"},
                                         DataFolderCase{"", "/home/u", "/home/u/.local/share/local.id"},
                                         DataFolderCase{"relative/data", "/home/u", "/home/u/.local/share/local.id"},
                                         DataFolderCase{std::nullopt, std::nullopt, std::nullopt},
                                         DataFolderCase{"relative", "also/relative", std::nullopt},
                                         DataFolderCase{"", "", std::nullopt}));

}  // namespace

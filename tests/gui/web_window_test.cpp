// One real web window on a loopback page: the navigation filter, the refusal
// of new windows, the proxy, the profile's place, the close request and
// script evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/loopback_http_server.h"
#include "support/xvfb_session.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 30s;
constexpr std::string_view kTitle = "Quenvar window probe";

// Each script line sets off one rule. The cookie has a max-age because a session cookie need not
// be written to disk. The .invalid name can never resolve, so only a proxy can receive that
// request. The refused navigation comes first, and the allowed one 300 ms later shows that the
// page outlived the refusal.
constexpr std::string_view kStartPage = R"(<!DOCTYPE html><html><body><script>
document.cookie = 'probe=1; max-age=3600';
fetch('/scheme/' + (matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light'));
fetch('http://proxied.invalid/through-proxy').catch(() => {});
window.open('/popup-from-script');
location.href = '/forbidden';
setTimeout(() => { location.href = '/next'; }, 300);
</script></body></html>)";

// The whole page is a link aimed at a new window.
constexpr std::string_view kNextPage = R"(<!DOCTYPE html><html><body style="margin:0">
<a href="/popup" target="_blank" style="display:block;width:100vw;height:100vh">open</a>
</body></html>)";

// Compares entire entries, so "/popup" does not match "/popup-from-script" and each gets a check
// of its own.
bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

class WebWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.started()) << session_.error();
    ASSERT_TRUE(site_.started());
    ASSERT_TRUE(proxy_.started());
    site_.set_page("/", std::string(kStartPage));
    site_.set_page("/next", std::string(kNextPage));
  }

  XvfbSession session_;
  // Two separate servers, so the one that records a request shows which way it went: site_
  // directly, proxy_ through the proxy setting.
  LoopbackHttpServer site_;
  LoopbackHttpServer proxy_;
};

TEST_F(WebWindow, AppliesThePageRulesAndHandsTheCloseToTheHandler) {
  // Lies under the session's root and is passed to the probe; the last check looks for the cookie
  // store inside it.
  const std::filesystem::path profile = session_.root() / "state" / "webview2";
  auto probe = session_.start(
      {std::string(TEST_HELPERS_DIR) + "/window_probe", site_.origin() + "/", profile.string(), proxy_.origin()});
  ASSERT_TRUE(probe->started()) << probe->error();
  ASSERT_TRUE(site_.wait_for_request("/next", kTimeout)) << probe->stdout_text() << probe->stderr_text();
  // The request and the probe's output arrive by separate routes, so seeing one doesn't mean that
  // the other is there yet. Once this line is out, the earlier verdict on "/forbidden" can be read
  // from the same output.
  ASSERT_TRUE(probe->wait_for_stdout("navigation " + site_.origin() + "/next allowed", kTimeout));

  // Loopback stays direct; anything else goes through the proxy.
  EXPECT_TRUE(proxy_.wait_for_request("http://proxied.invalid/through-proxy", kTimeout))
      << testing::PrintToString(proxy_.requests());
  EXPECT_TRUE(site_.wait_for_request("/scheme/dark", kTimeout)) << testing::PrintToString(site_.requests());
  const std::string out = probe->stdout_text();
  EXPECT_NE(out.find("window alive 1 handle matches\n"), std::string::npos) << out;
  EXPECT_NE(out.find("navigation " + site_.origin() + "/forbidden refused\n"), std::string::npos) << out;

  const auto windows = session_.wait_for_windows(kTitle, 1, kTimeout);
  ASSERT_EQ(windows.size(), 1U);
  // The window's settings and the context's default icon, as X sees them.
  const std::string geometry = session_.run_x_client({"/usr/bin/xwininfo", "-id", windows[0]}).out;
  EXPECT_NE(geometry.find("Width: 1100\n"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Height: 780\n"), std::string::npos) << geometry;
  const std::string properties =
      session_.run_x_client({"/usr/bin/xprop", "-id", windows[0], "_NET_WM_ICON", "_GTK_THEME_VARIANT"}).out;
  EXPECT_NE(properties.find("Icon (64 x 64)"), std::string::npos) << properties.substr(0, 200);
  EXPECT_NE(properties.find("_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\""), std::string::npos);

  // The middle of the 1100 by 780 window: 1100 / 2 = 550 and 780 / 2 = 390. The link fills the
  // page, so the click lands on it.
  ASSERT_TRUE(session_.click(windows[0], 550, 390));
  EXPECT_TRUE(probe->wait_for_stdout("new window " + site_.origin() + "/popup\n", kTimeout)) << probe->stdout_text();
  EXPECT_EQ(session_.find_windows(kTitle).size(), 1U);
  ASSERT_TRUE(session_.request_close(windows[0]));
  ASSERT_EQ(probe->wait_for_exit(kTimeout), 0) << probe->stdout_text() << probe->stderr_text();

  const std::string final_out = probe->stdout_text();
  // One joined string checks the order too: the close request, a script that works, one that
  // throws, and a window that is still alive after both.
  EXPECT_NE(final_out.find("close requested\nscript ok\nthrowing script failed\nwindow alive 1\n"), std::string::npos)
      << final_out;
  EXPECT_TRUE(site_.wait_for_request("/evaluated", 5s));
  // Taken after the probe has exited, so the checks that follow cover its full run.
  const auto requests = site_.requests();
  EXPECT_FALSE(contains(requests, "/forbidden")) << testing::PrintToString(requests);
  EXPECT_FALSE(contains(requests, "/popup")) << testing::PrintToString(requests);
  EXPECT_FALSE(contains(requests, "/popup-from-script")) << testing::PrintToString(requests);
  // The page's cookie, valid for an hour, must have been stored under the given profile and not in
  // a default place.
  EXPECT_TRUE(std::filesystem::exists(profile / "data" / "cookies.sqlite"));
}

}  // namespace

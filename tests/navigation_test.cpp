/*
 * Checks the rules for where the page may go. navigation_allowed compares a URL as text with a
 * valid host origin followed by a slash, deny_new_window refuses the requests it is given, and
 * start_url_for turns an origin into an absolute URL or gives nothing. They fit together through
 * the slash: start_url_for adds it to a bare origin, and without it navigation_allowed would
 * refuse that URL.
 */
#include "navigation.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

const std::string kOrigin = "http://127.0.0.1:8080";

struct NavigationCase {
  const char* name;
  std::string url;
  std::string origin;
  bool allowed;
};

void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.name; }

class NavigationAllowed : public testing::TestWithParam<NavigationCase> {};

TEST_P(NavigationAllowed, OnlyBelowTheHostOrigin) {
  EXPECT_EQ(navigation_allowed(GetParam().url, GetParam().origin), GetParam().allowed);
}

// The slash after the origin decides the close cases. Port 80801 begins with the text 8080 but has
// a 1 where the slash must be, and in the UserInfo case the origin's text is merely user
// information in front of another host. Because text is compared, an upper-case scheme is refused
// although it means the same.
INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationAllowed,
    testing::Values(
        NavigationCase{"Root", kOrigin + "/", kOrigin, true},
        NavigationCase{"Path", kOrigin + "/mesa/1", kOrigin, true},
        NavigationCase{"Query", kOrigin + "/?a=1", kOrigin, true},
        NavigationCase{"Fragment", kOrigin + "/#top", kOrigin, true},
        // The engine reports a bare origin with its slash (the window test
        // shows it); the text itself does not begin with the prefix.
        NavigationCase{"UnparsedBareOrigin", kOrigin, kOrigin, false},
        NavigationCase{"LongerPort", "http://127.0.0.1:80801/", kOrigin, false},
        NavigationCase{"ShorterPort", "http://127.0.0.1:808/", kOrigin, false},
        NavigationCase{"Localhost", "http://localhost:8080/", kOrigin, false},
        NavigationCase{"Https", "https://127.0.0.1:8080/", kOrigin, false},
        NavigationCase{"UserInfo", kOrigin + "@evil.example/", kOrigin, false},
        NavigationCase{"UpperCaseScheme", "HTTP://127.0.0.1:8080/", kOrigin, false},
        NavigationCase{"Blank", "about:blank", kOrigin, false},
        NavigationCase{"OtherSite", "https://example.com/", kOrigin, false},
        NavigationCase{"Empty", "", kOrigin, false},
        // An origin that breaks the host origin rule lets nothing through,
        // not even what starts with it.
        NavigationCase{"InvalidOriginLocalhost", "http://localhost:8080/", "http://localhost:8080", false},
        NavigationCase{"InvalidOriginLeadingZero", "http://127.0.0.1:08080/", "http://127.0.0.1:08080", false},
        NavigationCase{"InvalidOriginWithPath", "http://127.0.0.1:8080/x/", "http://127.0.0.1:8080/x", false},
        NavigationCase{"EmptyOrigin", "/", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DenyNewWindow, RefusesEveryRequest) {
  // Even a page below the host origin, which navigation_allowed accepts, gets no window of its
  // own.
  for (const std::string& url : {kOrigin + "/", std::string("https://example.com/"), std::string()}) {
    EXPECT_FALSE(deny_new_window(url)) << url;
  }
}

struct StartUrlCase {
  const char* name;
  std::string origin;
  // Empty when the origin cannot be read as an absolute URL.
  std::optional<std::string> url;
};

void PrintTo(const StartUrlCase& c, std::ostream* out) { *out << c.name; }

class StartUrl : public testing::TestWithParam<StartUrlCase> {};

TEST_P(StartUrl, ReadsTheOriginAsAnAbsoluteUrl) { EXPECT_EQ(start_url_for(GetParam().origin), GetParam().url); }

// An empty path becomes "/", also before a query: "?q" turns into "/?q", while "/x" stays as it
// is. This checks URL syntax, not the host origin rule: an origin with a path is accepted here,
// though navigation_allowed lets nothing through for one. "1http" fails because a scheme must
// start with a letter.
INSTANTIATE_TEST_SUITE_P(Cases, StartUrl,
                         testing::Values(StartUrlCase{"HostOrigin", kOrigin, kOrigin + "/"},
                                         StartUrlCase{"WithPath", kOrigin + "/x", kOrigin + "/x"},
                                         StartUrlCase{"QueryWithoutPath", kOrigin + "?q", kOrigin + "/?q"},
                                         StartUrlCase{"NoScheme", "127.0.0.1:8080", std::nullopt},
                                         StartUrlCase{"BadScheme", "1http://127.0.0.1:8080", std::nullopt},
                                         StartUrlCase{"NoAuthority", "http://", std::nullopt},
                                         StartUrlCase{"Space", "http://127.0.0.1 :8080", std::nullopt},
                                         StartUrlCase{"Empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

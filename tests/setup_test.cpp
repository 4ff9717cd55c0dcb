/*
 * Runs setup_app with a probe host process and a FakeApplication in place of the desktop
 * framework. The Setup fixture lays out the host and points the environment at it; the derived
 * fixtures cover a window that opens, a window that fails once the host is ready, and a failure
 * before the host starts. What the host did is read from its event log, while the fake application
 * records the window settings and the exit requests. After each test the fixture looks for
 * processes that still mention the install path.
 */
#include "setup.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "close_request.h"
#include "host_state.h"
#include "support/event_log.h"
#include "support/fake_application.h"
#include "support/hex.h"
#include "support/ignore_sigpipe.h"
#include "support/loopback_http.h"
#include "support/process_scan.h"
#include "support/shell_install.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kThisBuild = "local.tavesk.quenvar2.testm1s11";
constexpr std::string_view kOtherBuild = "local.tavesk.quenvar2.other";
constexpr auto kTimeout = 15s;

// Sets variables for one test and puts back what was there before.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  // A copy would put the same saved values back a second time, at a moment of its own.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      // A variable that did not exist before is removed again, because getenv tells an unset
      // variable from an empty one.
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  void set(const std::string& name, std::optional<std::string> value) {
    // Only the first call for a name saves the old value. SetupEarlyFailure sets names the fixture
    // has already set; saving again would record the fixture's value as the original and leak it
    // into later tests.
    if (!saved_.contains(name)) {
      // The text is copied before setenv runs, since changing the variable can invalidate the
      // pointer from getenv.
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::uint16_t port_of(const std::string& origin) {
  return static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
}

// The probe host laid out as the payload; no installed-test layout.
class Setup : public testing::Test {
 protected:
  Setup() : install_("tests/hosts/probe-host.mjs"), log_(install_.event_log()) {
    // Removes a value inherited from the shell that runs the tests, which could otherwise change
    // the outcome.
    environment_.set("QUENVAR_PILOT_INSTALLED_TEST_ROOT", std::nullopt);
    environment_.set("QUENVAR_PILOT_STATE_ROOT", install_.state_dir().string());
    environment_.set("QUENVAR_TEST_HOST_LOG", install_.event_log().string());
  }

  void TearDown() override {
    // Checked here because the test body's application is already destroyed while install_, whose
    // path identifies the processes, still exists.
    EXPECT_TRUE(none_left_mentioning(install_.root().string(), 5s)) << "a process of the host is left";
  }

  // Returns a fresh value, so a failure test can take out the window or the resource folder before
  // building its application. The local data folder differs from the state directory, which lets a
  // test tell which of the two was chosen.
  FakeApplication::Options options(std::string_view identifier = kThisBuild) const {
    return {.identifier = std::string(identifier),
            .resource_dir = install_.app_dir(),
            .local_data_dir = install_.root() / "local",
            .window = FakeWindow::Behaviour{}};
  }

  // Must be declared before log_, which the constructor initialises with a path from it.
  ShellInstall install_;
  EventLog log_;
  ScopedEnvironment environment_;
};

struct WindowCase {
  const char* name;
  std::string_view identifier;
  // Selects the expected state directory, title and browser arguments.
  bool is_test;
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

// Setup already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class SetupWindow : public Setup, public testing::WithParamInterface<WindowCase> {};

TEST_P(SetupWindow, OpensTheWindowOnTheHostOriginAndWatchesTheHost) {
  const WindowCase& c = GetParam();
  FakeApplication app(options(c.identifier));
  const ExitCodeCell cell = make_exit_code_cell();
  ASSERT_EQ(setup_app(app, cell), (std::expected<void, std::string>{}));
  // The result is the origin from the host's "ready " line. Its port is known only at run time, so
  // the URLs expected below are built from it.
  const auto origin = log_.wait_for("ready ", kTimeout);
  ASSERT_TRUE(origin);

  ASSERT_TRUE(app.built_settings);
  const desktop::WindowSettings& settings = *app.built_settings;
  // QUENVAR_PILOT_STATE_ROOT is set in both cases, but the other identifier must ignore it and use
  // the local data folder.
  const fs::path state = c.is_test ? install_.state_dir() : install_.root() / "local/synthetic-state";
  EXPECT_EQ(settings.label, "main");
  EXPECT_EQ(settings.url, *origin + "/");
  EXPECT_EQ(settings.title, c.is_test ? "O Quenvar · teste" : "Quenvar 2 · Zizazadivadidur 07e · Dados fictícios");
  EXPECT_TRUE(settings.dark_theme);
  EXPECT_EQ(settings.inner_width, 1100);
  EXPECT_EQ(settings.inner_height, 780);
  EXPECT_EQ(settings.data_directory, state / "webview2");
  EXPECT_EQ(settings.additional_browser_arguments,
            c.is_test ? "--disable-background-networking --disable-sync --no-first-run --no-default-browser-check "
                        "--proxy-server=http://127.0.0.1:9"
                      : "--disable-sync --no-first-run --no-default-browser-check");
  EXPECT_TRUE(settings.navigation_allowed(*origin + "/mesa"));
  // Same port but another host name: localhost must not pass for the origin the host announced.
  EXPECT_FALSE(settings.navigation_allowed("http://localhost:" + std::to_string(port_of(*origin)) + "/"));
  // Even the host's own origin may not open a second window.
  EXPECT_FALSE(settings.new_window_allowed(*origin + "/"));
  EXPECT_TRUE(fs::is_directory(state));

  // A weak pointer lets the test check that the state is registered without keeping it alive
  // itself.
  const std::weak_ptr<HostState> host = app.state<HostState>();
  ASSERT_FALSE(host.expired());
  ASSERT_NE(app.built_window, nullptr);
  ASSERT_TRUE(app.built_window->close_handler);
  desktop::CloseRequest close;
  // Calls the handler as a click on the close button would. The window must stay open, and the
  // page gets the close script instead.
  app.built_window->close_handler(close);
  EXPECT_TRUE(close.prevented());
  EXPECT_EQ(app.built_window->scripts, std::vector<std::string>{std::string(kCloseRequestScript)});

  // The host's own end reaches the watchdog, which ends the run with its code.
  EXPECT_FALSE(app.exit_requests->wait_for_first(0ms));
  const std::uint16_t port = port_of(*origin);
  const auto ended = http_exchange(port, http_request("POST", "/exit/0", {"Host: 127.0.0.1:" + std::to_string(port)}));
  ASSERT_TRUE(ended);
  ASSERT_EQ(ended->status, 204);
  // The outer optional is empty if no request came in time, the inner one if a request carried no
  // code. The test wants a request that carries code 0.
  EXPECT_EQ(app.exit_requests->wait_for_first(kTimeout), std::optional<std::optional<std::int32_t>>(0));
  EXPECT_EQ(cell->load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupWindow,
                         testing::Values(WindowCase{"ThisBuild", kThisBuild, true},
                                         WindowCase{"OtherIdentifier", kOtherBuild, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WindowFailureCase {
  const char* name;
  // Without a value the window cannot be built at all; with native_handle_ok false it is built but
  // has no usable handle.
  std::optional<FakeWindow::Behaviour> window;
  std::string text;
};

void PrintTo(const WindowFailureCase& c, std::ostream* out) { *out << c.name; }

class SetupWindowFailure : public Setup, public testing::WithParamInterface<WindowFailureCase> {};

// The host was ready: setup shuts it down in order and closes its job before
// it reports the failure.
TEST_P(SetupWindowFailure, ShutsTheHostDownBeforeReturning) {
  auto opts = options();
  opts.window = GetParam().window;
  FakeApplication app(opts);
  EXPECT_EQ(setup_app(app, make_exit_code_cell()), std::unexpected(GetParam().text));

  // Read without waiting: the host must have received its input and be gone by the time setup_app
  // returns.
  const auto read = log_.lines_starting("read ");
  ASSERT_EQ(read.size(), 1U) << "the host had not seen the end of its input";
  // The log holds the input as hex, so the comparison covers the newline and would show any extra
  // byte.
  EXPECT_EQ(read[0], "read " + hex("shutdown\n"));
  EXPECT_EQ(processes_mentioning(install_.root().string()), std::vector<int>{});
  // A failed setup leaves no host registered and asks for no exit; the returned text is its only
  // report.
  EXPECT_EQ(app.state<HostState>(), nullptr);
  EXPECT_EQ(app.exit_requests->count(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupWindowFailure,
                         testing::Values(WindowFailureCase{"WindowNotBuilt", std::nullopt, "Native window unavailable"},
                                         WindowFailureCase{"NoNativeHandle",
                                                           FakeWindow::Behaviour{.native_handle_ok = false},
                                                           "Native window owner unavailable"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EarlyFailureCase {
  const char* name;
  // Empty text and no value differ: "" sets the variable to an empty string, no value removes it.
  std::optional<std::string> installed_test_root;
  std::optional<std::string> state_root;  // "@STATE@": the layout's state directory
  bool resource_dir;
  bool payload;
  std::string text;
};

void PrintTo(const EarlyFailureCase& c, std::ostream* out) { *out << c.name; }

class SetupEarlyFailure : public Setup, public testing::WithParamInterface<EarlyFailureCase> {};

TEST_P(SetupEarlyFailure, ReportsTheFirstFailingStepAndStartsNothing) {
  const EarlyFailureCase& c = GetParam();
  environment_.set("QUENVAR_PILOT_INSTALLED_TEST_ROOT", c.installed_test_root);
  // The parameter table is built before any fixture exists, so it cannot name the state directory;
  // the marker is replaced here. Other values, including none, pass through unchanged.
  environment_.set("QUENVAR_PILOT_STATE_ROOT",
                   c.state_root == "@STATE@" ? install_.state_dir().string() : c.state_root);
  if (!c.payload) fs::remove_all(install_.payload_dir());
  auto opts = options();
  if (!c.resource_dir) opts.resource_dir.reset();
  FakeApplication app(opts);

  EXPECT_EQ(setup_app(app, make_exit_code_cell()), std::unexpected(c.text));
  EXPECT_FALSE(app.built_settings);
  // An empty log shows that the host never got as far as writing its first line.
  EXPECT_EQ(log_.lines(), std::vector<std::string>{});
}

// The first row has two faults, a bad installed-test root and no resource folder. Its expected
// text belongs to the former, which fixes the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupEarlyFailure,
    testing::Values(
        // The installed-test layout is checked before the resource folder is looked up.
        EarlyFailureCase{"InstalledTestBeforeResourceFolder", "", "@STATE@", false, true,
                         "Cannot open dedicated installed test state"},
        EarlyFailureCase{"NoResourceFolder", std::nullopt, "@STATE@", false, true, "Native host entry unavailable"},
        EarlyFailureCase{"NoStateRoot", std::nullopt, std::nullopt, true, true,
                         "Cannot open dedicated synthetic state"},
        EarlyFailureCase{"RelativeStateRoot", std::nullopt, "state", true, true,
                         "Cannot open dedicated synthetic state"},
        EarlyFailureCase{"NoPayload", std::nullopt, "@STATE@", true, false, "Native host entry unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

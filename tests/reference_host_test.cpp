/*
 * Runs the Node host script as a real process and plays both of its partners: the shell at its
 * standard streams and the page over loopback HTTP. start only launches it; start_ready also reads
 * the first output line and takes the port and Host header from the origin in it. No request can
 * be sent before that line, since the port is known from nowhere else. Each test has its own state
 * directory, event log and instance name, so tests running side by side do not meet.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "host_protocol.h"
#include "support/files.h"
#include "support/host_process.h"
#include "support/loopback_http.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Honest bounds: Node starts in well under a second here, but tests share the
// machine with parallel runs.
constexpr auto kStartBound = 10s;
constexpr auto kPromptExit = 3s;

const std::string kScript = SOURCE_DIR "/host/native-shell-host.mjs";
// What follows this prefix in an announced origin is read as the port.
constexpr std::string_view kOriginPrefix = "http://127.0.0.1:";

struct RunningHost {
  HostProcess process;
  Ready ready;
  std::uint16_t port = 0;
  std::string host;  // the Host header its page sends: 127.0.0.1:<port>
};

class ReferenceHostTest : public testing::Test {
 protected:
  void SetUp() override { fs::create_directory(state_); }

  // Does not wait for readiness, so it also serves for a host that is expected to refuse. The
  // instance name and the event log path travel in environment variables.
  std::optional<HostProcess> start(const fs::path& state_dir) {
    return HostProcess::start({NODE_EXE, kScript, state_dir.string(), "--installed-assets"},
                              {"QUENVAR_NATIVE_INSTANCE=" + instance_, "QUENVAR_NATIVE_HOST_EVENT_LOG=" +
                                                                           events_.string()});
  }

  // Starts a host and reads its readiness line; nullopt (with a failure
  // recorded) when it does not come or does not decode.
  std::optional<RunningHost> start_ready(const fs::path& state_dir) {
    auto process = start(state_dir);
    if (!process) {
      ADD_FAILURE() << "cannot start " << NODE_EXE;
      return std::nullopt;
    }
    const auto line = process->read_stdout_line(kStartBound);
    // No value means nothing came in time, an empty string means the output ended; neither is a
    // readiness line.
    if (!line || line->empty()) {
      ADD_FAILURE() << "no readiness line; standard error: " << process->read_stderr_to_end(1s).value_or("");
      return std::nullopt;
    }
    auto ready = ready_deserialize(*line);
    // The line still has its newline here, so that character is required and counts towards the
    // limit.
    if (!ready || !ready->origin.starts_with(kOriginPrefix) || !line->ends_with('\n') ||
        !within_line_limit(line->size())) {
      ADD_FAILURE() << "not a readiness line: " << *line;
      return std::nullopt;
    }
    const int port = std::stoi(ready->origin.substr(kOriginPrefix.size()));
    std::string host = ready->origin.substr(std::string_view("http://").size());
    // The port and the host string are worked out above because the origin is moved away here.
    return RunningHost{std::move(*process), std::move(*ready), static_cast<std::uint16_t>(port), std::move(host)};
  }
  std::optional<RunningHost> start_ready() { return start_ready(state_); }

  std::string events() const { return read_file(events_); }

  // Carries the announced Host and Origin together; the refusal test below shows that changing
  // either one gives 403.
  std::string own_page_request(std::string_view method, std::string_view path, const RunningHost& host) const {
    return http_request(method, path, {"Host: " + host.host, "Origin: " + host.ready.origin});
  }

  // Must stay the first member: state_ and events_ are built from it, in order of declaration. It
  // is also destroyed after them.
  TempDir temp_;
  fs::path state_ = temp_ / "state";
  fs::path events_ = temp_ / "events.log";
  // The process id separates test programs running in parallel, the counter separates tests within
  // one: the second fixture made in process 4711 gets a name ending in "4711-2".
  std::string instance_ = "dev07e-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_);
  static inline std::atomic<int> counter_ = 0;
};

TEST_F(ReferenceHostTest, AnnouncesItsOriginAndServesThePage) {
  auto host = start_ready();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->ready.version, 1u);
  EXPECT_EQ(host->ready.instance, instance_);
  ASSERT_GT(host->port, 0);
  // Rebuilding the origin from the parsed number catches what std::stoi ignores, such as a slash
  // after the port or leading zeros.
  EXPECT_EQ(host->ready.origin, std::string(kOriginPrefix) + std::to_string(host->port));
  EXPECT_TRUE(accepts_connection(host->port));

  // Plain reads need no Origin header, only the right Host.
  const auto page = http_exchange(host->port, http_request("GET", "/", {"Host: " + host->host}));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->head.find("Content-Type: text/html"), std::string::npos);
  EXPECT_NE(page->body.find(R"(<script src="/app.js")"), std::string::npos);

  const auto script = http_exchange(host->port, http_request("GET", "/app.js", {"Host: " + host->host}));
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_NE(script->body.find("'quenvar-request-close'"), std::string::npos);
  EXPECT_NE(script->body.find("__quenvarCloseRequested"), std::string::npos);

  const auto missing = http_exchange(host->port, http_request("GET", "/nothing", {"Host: " + host->host}));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_NE(events().find("page\n"), std::string::npos);
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class InputEndTest : public ReferenceHostTest, public testing::WithParamInterface<std::string> {};

TEST_P(InputEndTest, ExitsZeroPromptly) {
  auto host = start_ready();
  ASSERT_TRUE(host);
  // The parameter is what the host reads before its input ends: the shutdown line, or nothing at
  // all.
  ASSERT_TRUE(host->process.write_stdin(GetParam()));
  host->process.close_stdin();
  const auto status = host->process.wait(kPromptExit);
  ASSERT_TRUE(status) << "still running " << kPromptExit.count() << " s after its input ended";
  EXPECT_EQ(exit_code_of(*status), 0);
  // The empty string is the end of output: after the readiness line the host has printed nothing
  // more.
  EXPECT_EQ(host->process.read_stdout_line(1s), "");
}

INSTANTIATE_TEST_SUITE_P(Input, InputEndTest, testing::Values(std::string(kShutdownLine), std::string()),
                         [](const auto& info) { return info.param.empty() ? "end_alone" : "shutdown_line"; });

// A second host on the same state directory, however its path is written.
class HeldStateTest : public ReferenceHostTest, public testing::WithParamInterface<const char*> {};

TEST_P(HeldStateTest, SecondHostReportsTheDiagnosticLine) {
  auto first = start_ready();
  ASSERT_TRUE(first);
  const std::string spelling = GetParam();
  fs::path second_path = state_;
  if (spelling == "symlink") {
    second_path = temp_ / "link";
    fs::create_directory_symlink(state_, second_path);
  } else if (spelling == "dot_segments") {
    // Joining paths does not normalise them, so the host receives "state/../state/." and has to
    // find that it is the same directory.
    second_path = state_ / ".." / "state" / ".";
  }

  // start instead of start_ready, which would record a failure for the missing readiness line.
  auto second = start(second_path);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->read_stdout_line(kStartBound), "") << "a held state must give no readiness line";
  const auto text = second->read_stderr_to_end(kStartBound);
  ASSERT_TRUE(text);
  EXPECT_TRUE(holds_state_unavailable_line(*text)) << *text;
  const auto status = second->wait(kPromptExit);
  ASSERT_TRUE(status);
  // An exit code exists only for a process that ended by itself; this check must come before the
  // dereference below.
  ASSERT_TRUE(exit_code_of(*status)) << "it must exit, not be killed";
  EXPECT_NE(*exit_code_of(*status), 0);

  EXPECT_TRUE(accepts_connection(first->port)) << "the first host must keep running";
}

INSTANTIATE_TEST_SUITE_P(Spellings, HeldStateTest, testing::Values("same_path", "symlink", "dot_segments"));

TEST_F(ReferenceHostTest, KilledHostLeavesTheStateFree) {
  auto first = start_ready();
  ASSERT_TRUE(first);
  // A killed process cannot clean up, so its hold on the state has to disappear with it. The wait
  // makes sure it is gone before the second host tries the same directory.
  first->process.kill_now();
  ASSERT_TRUE(first->process.wait(kPromptExit));
  auto second = start_ready();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->ready.instance, instance_);
}

TEST_F(ReferenceHostTest, StateChangingRequestsComeOnlyFromItsOwnPage) {
  auto host = start_ready();
  ASSERT_TRUE(host);
  const std::string good_host = "Host: " + host->host;
  const std::string good_origin = "Origin: " + host->ready.origin;
  const std::string port = std::to_string(host->port);
  struct Refused {
    const char* name;
    std::string request;
  };
  // Each request differs from an accepted one in a single point: the origin, the host or the
  // method. "localhost" reaches the same machine but is not the announced text, and a slash after
  // the port already makes another origin.
  const Refused refused[] = {
      {"other_origin", http_request("POST", "/pick", {good_host, "Origin: http://127.0.0.1:1"})},
      {"localhost_origin", http_request("POST", "/pick", {good_host, "Origin: http://localhost:" + port})},
      {"origin_with_slash", http_request("POST", "/pick", {good_host, good_origin + "/"})},
      {"null_origin", http_request("POST", "/close", {good_host, "Origin: null"})},
      {"no_origin", http_request("POST", "/pick", {good_host})},
      {"two_origins", http_request("POST", "/close", {good_host, good_origin, good_origin})},
      {"localhost_host", http_request("POST", "/pick", {"Host: localhost:" + port, good_origin})},
      {"host_without_port", http_request("POST", "/close", {"Host: 127.0.0.1", good_origin})},
      {"get_pick", http_request("GET", "/pick", {good_host, good_origin})},
      {"get_close", http_request("GET", "/close", {good_host, good_origin})},
      {"put_close", http_request("PUT", "/close", {good_host, good_origin})},
  };
  for (const auto& [name, request] : refused) {
    SCOPED_TRACE(name);
    const auto response = http_exchange(host->port, request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403);
  }

  // Nothing reached the shell: the next line on standard output is the one
  // the accepted request causes, and the host still runs.
  auto accepted = HttpExchange::send(host->port, own_page_request("POST", "/pick", *host));
  ASSERT_TRUE(accepted);
  const auto line = host->process.read_stdout_line(kStartBound);
  ASSERT_TRUE(line);
  EXPECT_TRUE(picker_request_deserialize(*line).has_value()) << *line;
  // A wait of 0 ms is a single look; no status means that the host is still running.
  EXPECT_FALSE(host->process.wait(0ms));
}

TEST_F(ReferenceHostTest, FolderRequestGetsTheReplyWithItsId) {
  auto host = start_ready();
  ASSERT_TRUE(host);
  // Sending and receiving are separate steps because the response comes only after the test, as
  // the shell, has written its reply.
  auto exchange = HttpExchange::send(host->port, own_page_request("POST", "/pick", *host));
  ASSERT_TRUE(exchange);

  const auto line = host->process.read_stdout_line(kStartBound);
  ASSERT_TRUE(line);
  const auto request = picker_request_deserialize(*line);
  ASSERT_TRUE(request) << *line;
  EXPECT_EQ(request->type, kPickDirectoryType);
  EXPECT_GE(request->id.size(), 1u);
  EXPECT_LE(request->id.size(), 64u);
  EXPECT_EQ(request->id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_"),
            std::string::npos);

  // A reply to another request leaves this one waiting.
  const std::string reply = encode_reply(request->id, PickerReply::selected("/home/Jos\xC3\xA9/mesa \"1\""));
  // Both replies go out in one write, the foreign one first. A host that took the first reply to
  // arrive would answer the page with the cancelled one.
  ASSERT_TRUE(host->process.write_stdin(encode_reply("other-request", PickerReply::cancelled()) + reply));
  const auto response = exchange->receive(5s);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  // The page gets the reply line without its newline. Comparing it whole shows that the two UTF-8
  // bytes of the accented letter and the escaped quotes pass through unchanged.
  EXPECT_EQ(response->body + "\n", reply);

  const std::string log = events();
  EXPECT_NE(log.find("request " + request->id + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("reply " + request->id + " selected\n"), std::string::npos) << log;
}

TEST_F(ReferenceHostTest, CloseFromItsPageEndsItWithZero) {
  auto host = start_ready();
  ASSERT_TRUE(host);
  const auto response = http_exchange(host->port, own_page_request("POST", "/close", *host));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 204);
  // Standard input is still open, so the exit comes from the page's request alone.
  const auto status = host->process.wait(kPromptExit);
  ASSERT_TRUE(status);
  EXPECT_EQ(exit_code_of(*status), 0);
  EXPECT_NE(events().find("close\n"), std::string::npos);
}

TEST_F(ReferenceHostTest, OutlivesTheShellClosingItsOutput) {
  // The shell closes the host's standard output when the line channel ends;
  // the host must answer the page and still confirm the shutdown.
  auto host = start_ready();
  ASSERT_TRUE(host);
  // From here on the host has no way to ask the shell for a folder, so the page must get 503 at
  // once instead of waiting for a reply.
  host->process.close_stdout();
  const auto response = http_exchange(host->port, own_page_request("POST", "/pick", *host));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 503);
  // Losing its output must not stop the host from reading its input.
  ASSERT_TRUE(host->process.write_stdin(kShutdownLine));
  host->process.close_stdin();
  const auto status = host->process.wait(kPromptExit);
  ASSERT_TRUE(status);
  EXPECT_EQ(exit_code_of(*status), 0);
}

}  // namespace

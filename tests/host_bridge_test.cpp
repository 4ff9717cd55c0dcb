#include "host_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_protocol.h"
#include "platform/owned_job.h"
#include "platform/process.h"
#include "support/child_output.h"
#include "support/hex.h"
#include "support/ignore_sigpipe.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr desktop::WindowId kOwner = 77;  // no such window here: the real picker answers "error" at once
constexpr auto kBound = 10s;

std::string request(std::string_view id) {
  return R"({"type":"pick-directory","id":")" + std::string(id) + "\"}\n";
}

// What the host receives for the request id, without the line feed.
std::string reply_line(std::string_view id, const PickerReply& reply = PickerReply::error()) {
  std::string line = encode_reply(id, reply);
  line.pop_back();
  return line;
}

std::string write_step(std::string_view bytes) { return "write:" + hex(bytes); }

// A request padded with JSON white space to exactly `length` bytes.
std::string padded_request(std::string_view id, std::size_t length) {
  std::string line = request(id);
  line.insert(line.size() - 1, length - line.size(), ' ');
  return line;
}

const std::vector<std::string> kShutdownOnly = {"shutdown", "<end>"};

// One real scripted host in its job, as the launch leaves it: its output in a
// buffered reader, the rest in a HostState. The bridge runs on a thread of
// its own so that every wait for it is bounded.
class HostBridgeTest : public testing::Test {
 protected:
  void start(const std::vector<std::string>& steps) {
    std::vector<std::string> arguments{record_.string()};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    auto child = platform::start_process(
        {helper("request_host"), arguments, {}, platform::StandardStreams::Pipes, /*contained=*/true});
    ASSERT_TRUE(child) << child.error().message();
    auto job = platform::contain_in_job(*child);
    ASSERT_TRUE(job) << job.error();
    reader_.emplace(child->take_stdout());
    (void)child->take_stderr();
    host_ = std::make_shared<HostState>(std::move(*child), std::move(*job), picker_);
  }

  // True when the bridge has ended within the bound.
  bool run_bridge(std::optional<PickerRunner> runner = std::nullopt) {
    auto ended = std::make_shared<std::promise<void>>();
    auto future = ended->get_future();
    std::thread([reader = std::move(*reader_), host = host_, runner, ended]() mutable {
      if (runner) {
        host_bridge(std::move(reader), std::move(host), kOwner, *runner);
      } else {
        host_bridge(std::move(reader), std::move(host), kOwner);
      }
      ended->set_value();
    }).detach();
    reader_.reset();
    return future.wait_for(kBound) == std::future_status::ready;
  }

  // The lines the host has read so far.
  std::vector<std::string> recorded() const {
    std::ifstream file(record_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  bool recorded_within(const std::string& line, std::chrono::milliseconds timeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto lines = recorded();
      if (std::find(lines.begin(), lines.end(), line) != lines.end()) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  // Lets go of the test's share, which runs the handshake, and returns all
  // that the host read.
  std::vector<std::string> received() {
    host_.reset();
    return recorded();
  }

  TempDir dir_;
  const std::filesystem::path record_ = dir_ / "record";
  const std::shared_ptr<PickerState> picker_ = std::make_shared<PickerState>([](desktop::DialogId) {});
  std::optional<BufferedReader> reader_;
  std::shared_ptr<HostState> host_;
};

// ---- Lines skipped without a reply -----------------------------------------

struct LineCase {
  const char* name;
  std::string line;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class SkippedLine : public HostBridgeTest, public testing::WithParamInterface<LineCase> {};

TEST_P(SkippedLine, GetsNoReplyAndTheNextLineIsServed) {
  start({write_step(GetParam().line + request("next")), "close-output"});
  ASSERT_TRUE(run_bridge());
  EXPECT_EQ(received(), (std::vector<std::string>{reply_line("next"), "shutdown", "<end>"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedLine,
    testing::Values(LineCase{"empty", "\n"}, LineCase{"blank", "  \t\r\n"},
                    LineCase{"third_key", R"({"type":"pick-directory","id":"a","extra":null})"
                                          "\n"},
                    LineCase{"repeated_key", R"({"type":"pick-directory","id":"a","id":"a"})"
                                             "\n"},
                    LineCase{"missing_key", R"({"type":"pick-directory"})"
                                            "\n"},
                    LineCase{"text_after_value", R"({"type":"pick-directory","id":"a"} 1)"
                                                 "\n"},
                    LineCase{"array_of_three", R"(["pick-directory","a","b"])"
                                               "\n"},
                    LineCase{"byte_order_mark", "\xEF\xBB\xBF" + request("a")},
                    LineCase{"other_type", R"({"type":"pick-file","id":"a"})"
                                           "\n"},
                    LineCase{"type_in_other_case", R"({"type":"Pick-Directory","id":"a"})"
                                                   "\n"},
                    LineCase{"empty_id", request("")}, LineCase{"id_of_65_bytes", request(std::string(65, 'x'))},
                    LineCase{"id_with_dot", request("a.b")}, LineCase{"id_with_space", request("a b")},
                    LineCase{"id_with_non_ascii_letter", request("ma\xC3\xA7\xC3\xA3")},
                    LineCase{"id_with_slash", request("a/b")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Lines served ----------------------------------------------------------

struct ServedCase {
  const char* name;
  std::string line;
  std::string id;  // as the reply gives it
};

void PrintTo(const ServedCase& c, std::ostream* out) { *out << c.name; }

class ServedLine : public HostBridgeTest, public testing::WithParamInterface<ServedCase> {};

TEST_P(ServedLine, IsAnsweredWithItsId) {
  start({write_step(GetParam().line), "close-output"});
  ASSERT_TRUE(run_bridge());
  EXPECT_EQ(received(), (std::vector<std::string>{reply_line(GetParam().id), "shutdown", "<end>"}));
}

const std::string kLongestId = "azAZ09-_" + std::string(56, 'q');

INSTANTIATE_TEST_SUITE_P(
    Cases, ServedLine,
    testing::Values(ServedCase{"id_of_1_byte", request("a"), "a"},
                    ServedCase{"id_of_64_bytes", request(kLongestId), kLongestId},
                    ServedCase{"array_form", R"(["pick-directory","arr"])"
                                             "\n",
                               "arr"},
                    ServedCase{"keys_in_other_order", R"({"id":"rev","type":"pick-directory"})"
                                                      "\n",
                               "rev"},
                    ServedCase{"carriage_return_before_line_feed", R"({"type":"pick-directory","id":"crlf"})"
                                                                   "\r\n",
                               "crlf"},
                    ServedCase{"escaped_letters", R"({"type":"pick-\u0064irectory","id":"\u0061b"})"
                                                  "\n",
                               "ab"},
                    ServedCase{"line_of_4096_bytes", padded_request("full", 4096), "full"}),
    [](const auto& info) { return std::string(info.param.name); });

// A request in the same write as the readiness line waits in the reader's
// buffer and is served once the channel takes the reader over.
TEST_F(HostBridgeTest, RequestBehindTheReadinessLineIsServed) {
  start({write_step("ready\n" + request("early")), "close-output"});
  ASSERT_EQ(reader_->read_line(), "ready\n");
  ASSERT_TRUE(run_bridge());
  EXPECT_EQ(received(), (std::vector<std::string>{reply_line("early"), "shutdown", "<end>"}));
}

// ---- Lines that end the channel --------------------------------------------

class EndingLine : public HostBridgeTest, public testing::WithParamInterface<LineCase> {};

// The host keeps its output open and writes a valid request behind the line:
// only the line itself can end the channel, and nothing after it is answered.
TEST_P(EndingLine, EndsTheChannelWithoutReply) {
  start({write_step(GetParam().line + request("after"))});
  ASSERT_TRUE(run_bridge());
  EXPECT_EQ(received(), kShutdownOnly);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndingLine,
                         testing::Values(LineCase{"line_of_4097_bytes", padded_request("long", 4097)},
                                         LineCase{"line_longer_than_the_buffer", padded_request("long", 20000)},
                                         LineCase{"invalid_utf8", request("a\xFF")},
                                         LineCase{"invalid_utf8_outside_strings", "\xC3(\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostBridgeTest, LastLineWithoutLineFeedEndsTheChannel) {
  std::string line = request("cut");
  line.pop_back();
  start({write_step(line), "close-output"});
  ASSERT_TRUE(run_bridge());
  EXPECT_EQ(received(), kShutdownOnly);
}

// ---- Order, the host's exit and the shutdown -------------------------------

// The second request is read only once the first one's reply is written.
TEST_F(HostBridgeTest, BackToBackRequestsAreAnsweredInOrder) {
  start({write_step(request("one") + request("two")), "await:2", "close-output"});
  std::vector<std::string> seen_before_second;
  int calls = 0;
  ASSERT_TRUE(run_bridge([&](const std::shared_ptr<PickerState>& picker, desktop::WindowId owner) {
    EXPECT_EQ(picker, picker_);
    EXPECT_EQ(owner, kOwner);
    if (++calls == 1) return PickerReply::cancelled();
    EXPECT_TRUE(recorded_within(reply_line("one", PickerReply::cancelled()), kBound));
    seen_before_second = recorded();
    return PickerReply::selected("/srv/mesa");
  }));
  EXPECT_EQ(seen_before_second, std::vector<std::string>{reply_line("one", PickerReply::cancelled())});
  EXPECT_EQ(received(), (std::vector<std::string>{reply_line("one", PickerReply::cancelled()),
                                                  reply_line("two", PickerReply::selected("/srv/mesa")), "shutdown",
                                                  "<end>"}));
}

// A second request waits in the pipe: a channel that went on after the
// failed write would serve it.
TEST_F(HostBridgeTest, ReplyToAHostThatExitedEndsTheChannel) {
  start({write_step(request("one") + request("two")), "exit:0"});
  int calls = 0;
  ASSERT_TRUE(run_bridge([&](const std::shared_ptr<PickerState>&, desktop::WindowId) {
    ++calls;
    const auto deadline = Clock::now() + kBound;
    while (Clock::now() < deadline) {
      const auto status = host_->query_exit_status();
      if (!status || status->has_value()) break;
      std::this_thread::sleep_for(5ms);
    }
    return PickerReply::cancelled();
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(received().empty());
}

// A reply that is settled once the handshake has begun is dropped: the
// shutdown line is the last the host receives.
TEST_F(HostBridgeTest, NoReplyFollowsTheShutdownLine) {
  start({write_step(request("one") + request("two"))});
  std::promise<void> in_picker;
  std::promise<void> shut_down;
  auto shut_down_done = shut_down.get_future();
  int calls = 0;
  std::thread shutdown([&] {
    in_picker.get_future().wait();
    EXPECT_TRUE(shutdown_host(*host_));
    shut_down.set_value();
  });
  const bool ended = run_bridge([&](const std::shared_ptr<PickerState>&, desktop::WindowId) {
    if (++calls == 1) in_picker.set_value();
    EXPECT_EQ(shut_down_done.wait_for(kBound), std::future_status::ready);
    return PickerReply::selected("/srv/mesa");
  });
  shutdown.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(received(), kShutdownOnly);
}

// The detached channel that setup starts serves like the one above.
TEST_F(HostBridgeTest, SpawnedChannelServesRequests) {
  start({write_step(request("spawned")), "await:1", "close-output"});
  spawn_host_bridge(std::move(*reader_), host_, kOwner);
  reader_.reset();
  EXPECT_TRUE(recorded_within(reply_line("spawned"), kBound));
  // The channel lets go of its share once the output has ended.
  const auto deadline = Clock::now() + kBound;
  while (host_.use_count() > 1 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(host_.use_count(), 1);
  EXPECT_EQ(received(), (std::vector<std::string>{reply_line("spawned"), "shutdown", "<end>"}));
}

// ---- Request ids -----------------------------------------------------------

TEST(RequestId, AcceptsOnlyLettersDigitsHyphenAndUnderscore) {
  for (const unsigned char byte : std::string_view("09AZaz-_")) EXPECT_TRUE(is_id_byte(byte)) << byte;
  // The neighbours of each allowed range, and bytes of other kinds.
  for (const unsigned char byte : {0x00, 0x20, 0x2E, 0x2F, 0x3A, 0x40, 0x5B, 0x5E, 0x60, 0x7B, 0x7F, 0x80, 0xC3, 0xFF}) {
    EXPECT_FALSE(is_id_byte(byte)) << int{byte};
  }
  EXPECT_FALSE(valid_request_id(""));
  EXPECT_TRUE(valid_request_id("a"));
  EXPECT_TRUE(valid_request_id(std::string(64, '_')));
  EXPECT_FALSE(valid_request_id(std::string(65, '_')));
  EXPECT_FALSE(valid_request_id("ok\xC3\xA9"));
}

}  // namespace

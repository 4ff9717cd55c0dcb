// A thousand folder requests through the line channel from a real host, in
// every accepted form, with lines that break the rules between them: every
// valid request is answered once, in order, with its own reply, and nothing
// else is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_bridge.h"
#include "host_protocol.h"
#include "platform/owned_job.h"
#include "platform/process.h"
#include "support/child_output.h"
#include "support/fault_run.h"
#include "support/files.h"
#include "support/ignore_sigpipe.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Limits the whole exchange, all requests together, not a single reply.
constexpr auto kBridgeBound = 60s;
constexpr auto kCleanupBound = 10s;
constexpr desktop::WindowId kOwner = 5;

// The id goes in without escaping, so a caller must pass one that is valid inside a JSON string;
// kSkippedLines uses this to build requests with ids that break the rules.
std::string object_request(std::string_view id) {
  return R"({"type":"pick-directory","id":")" + std::string(id) + "\"}";
}

// Each accepted form of the request whose id is given.
using RequestForm = std::string (*)(std::string_view id);
// Whichever form is drawn, it must decode to the id it was given, because make_load expects the
// same reply for all of them.
constexpr RequestForm kRequestForms[] = {
    [](std::string_view id) { return object_request(id) + "\n"; },
    [](std::string_view id) { return R"({"id":")" + std::string(id) + R"(","type":"pick-directory"})" "\n"; },
    [](std::string_view id) { return R"(["pick-directory",")" + std::string(id) + "\"]\n"; },
    [](std::string_view id) { return object_request(id) + "\r\n"; },
    [](std::string_view id) { return " \t" + object_request(id) + " \n"; },
    // Letters written as escapes; every id begins with "r".
    [](std::string_view id) {
      return R"({"type":"pick-\u0064irectory","id":"\u0072)" + std::string(id.substr(1)) + "\"}\n";
    },
    [](std::string_view id) {
      std::string line = object_request(id) + "\n";
      // The padding goes in before the newline, so the 4096 bytes include it. For "r1" the line
      // has 36 bytes and gets 4060 spaces. The line must start out shorter than 4096, or the
      // unsigned subtraction wraps; ids of at most 64 bytes keep it so.
      return line.insert(line.size() - 1, 4096 - line.size(), ' ');  // exactly at the limit
    },
};

// Lines that are no request; each is skipped without a reply.
const std::vector<std::string> kSkippedLines = {
    "\n",
    "  \t\r\n",
    R"({"type":"pick-directory","id":"a","extra":null})" "\n",
    R"({"type":"pick-directory","id":"a","id":"a"})" "\n",
    R"({"type":"pick-directory"})" "\n",
    R"({"type":"pick-directory","id":"a"} 1)" "\n",
    R"(["pick-directory","a","b"])" "\n",
    "\xEF\xBB\xBF" + object_request("bom") + "\n",
    R"({"type":"pick-file","id":"a"})" "\n",
    R"({"type":"Pick-Directory","id":"a"})" "\n",
    object_request("") + "\n",
    object_request(std::string(65, 'x')) + "\n",
    object_request("a.b") + "\n",
    object_request("a b") + "\n",
    object_request("ma\xC3\xA7\xC3\xA3") + "\n",
    "not json at all\n",
};

// The picker's answers, in turn; paths with characters that the reply must
// escape or keep as they are.
const std::vector<PickerReply> kReplies = {
    PickerReply::selected("/srv/mesa"),
    PickerReply::cancelled(),
    PickerReply::denied(),
    PickerReply::error(),
    PickerReply::selected("/tmp/a \"quoted\" back\\slash\ttab\nline \x01 ma\xC3\xA7\xC3\xA3"),
};

// Ids differ for every n, so a reply that is lost, repeated or out of order shows in the
// comparison. Multiples of 97, zero included, are padded: 97 gives "r97" and 61 underscores, 64
// bytes in all.
std::string request_id(int n) {
  // Some ids at the 64-byte limit.
  return n % 97 == 0 ? "r" + std::to_string(n) + std::string(64 - 1 - std::to_string(n).size(), '_')
                     : "r" + std::to_string(n);
}

struct Load {
  std::string lines;                // what the host writes
  std::vector<std::string> replies;  // what it must read back, in order
};

// Builds the input and the expected output side by side, so the two cannot disagree on ids or
// order.
Load make_load(int requests, std::mt19937_64& random) {
  Load load;
  std::uniform_int_distribution<int> skipped_count(0, 3);
  std::uniform_int_distribution<std::size_t> skipped(0, kSkippedLines.size() - 1);
  std::uniform_int_distribution<std::size_t> form(0, std::size(kRequestForms) - 1);
  for (int n = 0; n < requests; ++n) {
    // Up to three bad lines come before a request. They add nothing to replies, so an answer to
    // one of them would show as a surplus line.
    for (int k = skipped_count(random); k > 0; --k) load.lines += kSkippedLines[skipped(random)];
    const std::string id = request_id(n);
    load.lines += kRequestForms[form(random)](id);
    // Answers go round kReplies by request number, in step with the runner in the test: request 7
    // expects entry 2, "denied". A picker call too many or too few shifts the answers that follow.
    load.replies.push_back(encode_reply(id, kReplies[static_cast<std::size_t>(n) % kReplies.size()]));
  }
  return load;
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::istringstream text(read_file(path));
  std::vector<std::string> lines;
  // getline drops the newline; it is put back because the expected replies carry theirs.
  for (std::string line; std::getline(text, line);) lines.push_back(line + "\n");
  return lines;
}

TEST(FaultPickerLoad, EveryValidRequestIsAnsweredOnceInOrder) {
  auto random = seeded_random();
  const int requests = fault_count("REQUESTS", 1000);
  const Load load = make_load(requests, random);
  const TempDir dir;
  write_file(dir / "lines", load.lines);

  // The mark must exist before the child starts, since it travels in the child's environment and
  // left_after later looks for processes by it.
  const RunMark mark;
  auto child = platform::start_process({helper("load_host"),
                                        {(dir / "lines").string(), (dir / "record").string()},
                                        {{std::string(RunMark::kName), mark.value()}},
                                        platform::StandardStreams::Pipes,
                                        /*contained=*/true});
  ASSERT_TRUE(child) << child.error().message();
  auto job = platform::contain_in_job(*child);
  ASSERT_TRUE(job) << job.error();
  // Both streams are taken here, before the child is moved into HostState below.
  BufferedReader reader(child->take_stdout());
  (void)child->take_stderr();
  // The callback that would close a dialog is empty, as the runner below answers without opening
  // one.
  const auto picker = std::make_shared<PickerState>([](desktop::DialogId) {});
  auto host = std::make_shared<HostState>(std::move(*child), std::move(*job), picker);

  // The counters are atomic because the runner is handed to the bridge on another thread while the
  // test reads them here.
  std::atomic<int> calls = 0;
  std::atomic<int> wrong_arguments = 0;
  const PickerRunner runner = [&](const std::shared_ptr<PickerState>& given, desktop::WindowId owner) {
    if (given != picker || owner != kOwner) wrong_arguments.fetch_add(1);
    return kReplies[static_cast<std::size_t>(calls.fetch_add(1)) % kReplies.size()];
  };
  auto ended = std::make_shared<std::promise<void>>();
  auto bridge_done = ended->get_future();
  // The bridge runs detached and signals its end through the promise, because a join has no time
  // limit: a stuck channel then fails the test after kBridgeBound instead of hanging it. The
  // lambda is mutable so that the reader and its own share of the host can be moved on.
  std::thread([reader = std::move(reader), host, runner, ended]() mutable {
    host_bridge(std::move(reader), std::move(host), kOwner, runner);
    ended->set_value();
  }).detach();
  ASSERT_EQ(bridge_done.wait_for(kBridgeBound), std::future_status::ready) << "the channel did not end";
  // The host reads "shutdown", its input ends and it exits.
  EXPECT_TRUE(shutdown_host(*host));
  // Gives up the test's share of the host before leftover processes are counted.
  host.reset();

  std::vector<std::string> expected = load.replies;
  // This line comes from shutdown_host and answers no request, so make_load does not list it.
  expected.push_back("shutdown\n");
  const std::vector<std::string> received = lines_of(dir / "record");
  // Each missing or surplus line counts as one failure. The sizes are cast first because an
  // unsigned difference would wrap when fewer lines arrive than expected.
  int failures = std::abs(static_cast<int>(received.size()) - static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < std::min(received.size(), expected.size()); ++i) {
    if (received[i] == expected[i]) continue;
    // One lost line makes the following ones differ too, so just the first mismatch is printed,
    // and only if the lengths agree; otherwise failures does not start at zero and the size check
    // below reports the difference.
    if (failures++ == 0) ADD_FAILURE() << "line " << i << ": " << received[i] << " in place of " << expected[i];
  }
  const auto left = mark.left_after(kCleanupBound);
  report_fault_figures("picker requests through the channel", requests, static_cast<int>(left.size()), failures);
  // One call for each valid request also shows that no skipped line reached the picker.
  EXPECT_EQ(calls.load(), requests);
  EXPECT_EQ(wrong_arguments.load(), 0);
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

}  // namespace

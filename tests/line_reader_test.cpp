/*
 * Feeds bytes through a real pipe and checks how BufferedReader cuts them into lines. A table case
 * gives the bytes, the way they are written and what successive read_line calls must return; a
 * writer thread fills the pipe and closes it, so the end of the stream shows as an empty result.
 * The separate tests cover the line limit, moving a reader that holds buffered bytes, and a read
 * that fails.
 */
#include "line_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host_protocol.h"

namespace {

using namespace std::chrono_literals;

enum class Delivery { OneWrite, ByteByByte };

// What one read_line gives: its bytes, or the UTF-8 failure.
struct Read {
  std::string bytes;
  bool fails = false;
};

struct ReaderCase {
  const char* name;
  std::string written;
  std::vector<Read> reads;  // in order; the last is the end of the stream or a failure
  Delivery delivery = Delivery::OneWrite;
  // Upper limit in bytes for one read_line, line feed included. A longer line comes back in
  // pieces: with 4, "abcdefgh\n" gives "abcd", "efgh" and "\n".
  std::size_t budget = kLineBudget;
};
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

// Writes the bytes into a real pipe from another thread, then closes it.
std::jthread write_then_close(platform::Pipe pipe, std::string bytes, Delivery delivery) {
  // The thread owns the write end, and its destruction with the callable gives the reader its end
  // of stream. A failed ASSERT returns from this lambda, not from the test.
  return std::jthread([pipe = std::move(pipe), bytes = std::move(bytes), delivery]() mutable {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    if (delivery == Delivery::OneWrite) {
      ASSERT_TRUE(pipe.write_all(bytes, deadline).has_value());
      return;
    }
    for (const char byte : bytes) {
      ASSERT_TRUE(pipe.write_all(std::string_view(&byte, 1), deadline).has_value());
      // The pause makes it likely that a line, and even the two bytes of one character, reach the
      // reader in separate reads.
      std::this_thread::sleep_for(200us);
    }
  });
}

class LineReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(LineReaderTest, ReadsLinesFromARealPipe) {
  const ReaderCase& c = GetParam();
  auto pipe = platform::make_pipe();
  ASSERT_TRUE(pipe.has_value());
  BufferedReader reader(std::move(pipe->read));
  // Declared after reader, so it is destroyed first: on an early return the thread is joined while
  // the read end is still open, and a pending write does not hit a closed pipe.
  auto writer = write_then_close(std::move(pipe->write), c.written, c.delivery);
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    const auto line = reader.read_line(c.budget);
    if (c.reads[i].fails) {
      ASSERT_FALSE(line.has_value()) << "read " << i;
      EXPECT_EQ(line.error(), std::errc::illegal_byte_sequence);
      return;
    }
    ASSERT_TRUE(line.has_value()) << "read " << i << ": " << line.error().message();
    EXPECT_EQ(*line, c.reads[i].bytes) << "read " << i;
  }
}

std::string repeated(std::size_t count, char c = 'x') { return std::string(count, c); }

// A long line that starts near the end of a buffer's worth and goes on past it.
ReaderCase long_line_across_the_buffer_edge() {
  // 800 lines of 10 bytes put the long line at offset 8000. Its 5000 characters come back as 4097
  // and then 903 plus the line feed, because the default budget is 4097 bytes.
  ReaderCase c{"long_line_across_the_buffer_edge", "", {}};
  for (int i = 0; i < 800; ++i) {
    c.written += "line-" + std::to_string(1000 + i) + "\n";
    c.reads.push_back({"line-" + std::to_string(1000 + i) + "\n"});
  }
  c.written += repeated(5000) + "\n";
  c.reads.insert(c.reads.end(), {{repeated(4097)}, {repeated(903) + "\n"}, {""}});
  return c;
}

ReaderCase many_lines_across_the_buffer_edge() {
  // Lines of 11 bytes, 11000 in total: 11 divides no power of two, so a buffer of such a size ends
  // inside a line.
  ReaderCase c{"many_lines_across_the_buffer_edge", "", {}};
  for (int i = 0; i < 1000; ++i) {
    const std::string line = "line-" + std::to_string(10000 + i) + "\n";
    c.written += line;
    c.reads.push_back({line});
  }
  c.reads.push_back({""});
  return c;
}

const std::string kReadyLine = R"({"version":1,"instance":"Jos\u00e9 Jos)"
                               "\xC3\xA9"
                               R"(","origin":"http://127.0.0.1:8080"})"
                               "\n";
const std::string kRequestLine = R"({"type":"pick-directory","id":"a"})"
                                 "\n";

// The default budget of 4097 sets the edges. 4096 characters and a line feed just fit in one read.
// With 4096 characters before a two-byte letter the budget ends between its bytes and the read
// fails; with 4095 the letter ends at byte 4097 and the line feed comes alone. Good lines ahead of
// a bad one are still delivered.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderTest,
    testing::Values(
        ReaderCase{"request_in_the_readiness_write", kReadyLine + kRequestLine, {{kReadyLine}, {kRequestLine}, {""}}},
        ReaderCase{"dribbled_byte_by_byte", kReadyLine + kRequestLine, {{kReadyLine}, {kRequestLine}, {""}},
                   Delivery::ByteByByte},
        ReaderCase{"line_of_4096", repeated(4095) + "\nnext\n", {{repeated(4095) + "\n"}, {"next\n"}, {""}}},
        ReaderCase{"line_of_4097", repeated(4096) + "\n", {{repeated(4096) + "\n"}, {""}}},
        ReaderCase{"longer_line_stops_at_budget", repeated(5000) + "\n",
                   {{repeated(4097)}, {repeated(903) + "\n"}, {""}}},
        many_lines_across_the_buffer_edge(), long_line_across_the_buffer_edge(),
        ReaderCase{"last_line_without_line_feed", kReadyLine + "last", {{kReadyLine}, {"last"}, {""}}},
        ReaderCase{"empty_stream", "", {{""}, {""}}},
        ReaderCase{"crlf_kept", "a\r\nb\n", {{"a\r\n"}, {"b\n"}, {""}}},
        ReaderCase{"small_budget", "abcdefgh\n", {{"abcd"}, {"efgh"}, {"\n"}, {""}}, Delivery::OneWrite, 4},
        ReaderCase{"invalid_utf8_fails", "ok\n\xFF\n", {{"ok\n"}, {"", true}}},
        ReaderCase{"character_cut_at_budget_fails", repeated(4096) + "\xC3\xA9\n", {{"", true}}},
        ReaderCase{"character_ending_at_budget", repeated(4095) + "\xC3\xA9\n",
                   {{repeated(4095) + "\xC3\xA9"}, {"\n"}, {""}}},
        ReaderCase{"character_cut_by_end_of_stream_fails", "ab\xC3", {{"", true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineReaderTest, KeepsLengthsTheLineLimitTellsApart) {
  // The line channel ends at a line that used the whole budget.
  auto pipe = platform::make_pipe();
  ASSERT_TRUE(pipe.has_value());
  BufferedReader reader(std::move(pipe->read));
  auto writer = write_then_close(std::move(pipe->write), repeated(4095) + "\n" + repeated(4096) + "\n", Delivery::OneWrite);
  // 4095 characters and a line feed make 4096 bytes, within the limit; one character more makes
  // 4097, the whole budget.
  const auto within = reader.read_line();
  const auto over = reader.read_line();
  ASSERT_TRUE(within.has_value() && over.has_value());
  EXPECT_TRUE(within_line_limit(within->size()));
  EXPECT_FALSE(within_line_limit(over->size()));
}

TEST(LineReaderTest, MovedReaderKeepsWhatItBuffered) {
  // The readiness reader hands its reader on; the request behind the readiness
  // line already sits in its buffer and must travel with it.
  auto pipe = platform::make_pipe();
  ASSERT_TRUE(pipe.has_value());
  // Joining before the first read puts the three lines in the pipe beforehand, so the first read
  // can take in more than its own line.
  write_then_close(std::move(pipe->write), kReadyLine + kRequestLine + kRequestLine, Delivery::OneWrite).join();
  BufferedReader first(std::move(pipe->read));
  ASSERT_EQ(first.read_line(), kReadyLine);
  BufferedReader second(std::move(first));
  ASSERT_EQ(second.read_line(), kRequestLine);
  // Starts on an empty pipe so that move assignment is tested besides the move construction above.
  BufferedReader third(platform::Pipe{});
  third = std::move(second);
  EXPECT_EQ(third.read_line(), kRequestLine);
  EXPECT_EQ(third.read_line(), "");
}

TEST(LineReaderTest, ReadFailurePassesTheSystemError) {
  auto pipe = platform::make_pipe();
  ASSERT_TRUE(pipe.has_value());
  BufferedReader reader(std::move(pipe->write));  // a write end cannot be read
  const auto line = reader.read_line();
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error(), std::errc::bad_file_descriptor);
}

}  // namespace

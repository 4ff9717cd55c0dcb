#include "platform/tcp_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <optional>

#include "support/loopback_socket.h"

namespace {

using namespace std::chrono_literals;

platform::Ipv4SocketAddress loopback(const LoopbackSocket& socket) { return {{127, 0, 0, 1}, socket.port()}; }

TEST(TcpProbeTest, ListeningPortAccepts) {
  LoopbackSocket listener(LoopbackSocket::Mode::Listening);
  ASSERT_TRUE(listener.ok());
  EXPECT_TRUE(platform::probe_tcp_connection(loopback(listener), 1000ms));
}

// A bound port that does not listen refuses at once, long before the time-out.
TEST(TcpProbeTest, PortThatDoesNotListenIsRefused) {
  LoopbackSocket bound(LoopbackSocket::Mode::BoundOnly);
  ASSERT_TRUE(bound.ok());
  const auto start = std::chrono::steady_clock::now();
  const auto probe = platform::probe_tcp_connection(loopback(bound), 10s);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), std::errc::connection_refused);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A listener whose queue is full drops new connection requests, so the
// connection can neither complete nor be refused: the time-out decides.
TEST(TcpProbeTest, UnansweredConnectionEndsAtTheTimeOut) {
  LoopbackSocket listener(LoopbackSocket::Mode::ListeningWithoutQueue);
  ASSERT_TRUE(listener.ok());
  // Fill the queue; the probes that still complete are ones the queue took.
  std::optional<std::expected<void, std::error_code>> probe;
  for (int i = 0; i < 8; ++i) {
    probe = platform::probe_tcp_connection(loopback(listener), 300ms);
    if (!*probe) break;
  }
  ASSERT_FALSE(*probe);
  EXPECT_EQ(probe->error(), std::errc::timed_out);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::probe_tcp_connection(loopback(listener), 300ms).error(), std::errc::timed_out);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);
}

}  // namespace

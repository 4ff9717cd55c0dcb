#include "platform/tcp_probe.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using namespace std::chrono_literals;

// A loopback socket on a port the system picks; listening or merely bound.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(bool listen) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listen && ::listen(fd_, 4) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackSocket() { ::close(fd_); }
  platform::Ipv4SocketAddress address() const { return {{127, 0, 0, 1}, port_}; }
  bool ok() const { return port_ != 0; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST(TcpProbeTest, ListeningPortAccepts) {
  LoopbackSocket listener(true);
  ASSERT_TRUE(listener.ok());
  EXPECT_TRUE(platform::probe_tcp_connection(listener.address(), 1000ms));
}

// A bound port that does not listen refuses at once, long before the time-out.
TEST(TcpProbeTest, PortThatDoesNotListenIsRefused) {
  LoopbackSocket bound(false);
  ASSERT_TRUE(bound.ok());
  const auto start = std::chrono::steady_clock::now();
  const auto probe = platform::probe_tcp_connection(bound.address(), 1000ms);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), std::errc::connection_refused);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
}

}  // namespace

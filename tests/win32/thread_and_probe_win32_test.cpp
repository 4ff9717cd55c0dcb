// The thread with a stack of its own size and the loopback connection probe.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/tcp_probe.h"
#include "platform/thread.h"
#include "support/win32_test_support.h"

namespace {

using namespace std::chrono_literals;

// Uses about depth * 64 KiB of stack; a stack too small for it ends the
// whole test program, so the test fails loudly.
std::size_t deep_recursion(int depth) {
  volatile char frame[64 * 1024];
  std::memset(const_cast<char*>(frame), depth, sizeof frame);
  return depth == 0 ? frame[0] : frame[100] + deep_recursion(depth - 1);
}

TEST(Win32Thread, EightMebibyteStackHoldsWhatTheDefaultCannot) {
  // 6 MiB: more than a thread gets by default, the executable's reserve (2 MiB
  // as MinGW links it).
  std::size_t used = 0;
  ASSERT_TRUE(platform::run_on_thread({.name = "quenvar-context", .stack_size = 8 * 1024 * 1024},
                                      [&] { used = deep_recursion(96); }));
  EXPECT_GT(used, 0u);
}

TEST(Win32Thread, ThreadCarriesItsName) {
  using GetThreadDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
  if (found == nullptr) GTEST_SKIP() << "this system keeps no thread names";
  std::wstring name;
  ASSERT_TRUE(platform::run_on_thread({.name = "quenvar-folder-picker"}, [&] {
    PWSTR description = nullptr;
    if (SUCCEEDED(reinterpret_cast<GetThreadDescription>(reinterpret_cast<void*>(found))(::GetCurrentThread(),
                                                                                         &description))) {
      name = description;
      ::LocalFree(description);
    }
  }));
  EXPECT_EQ(name, L"quenvar-folder-picker");
}

// A listening socket on a port of the loopback address that the system chose.
class LoopbackListener {
 public:
  LoopbackListener() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket_, 4) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on the loopback address");
    }
    port_ = ::ntohs(address.sin_port);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener() { close(); }

  void close() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  std::uint16_t port() const { return port_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

TEST(Win32TcpProbe, ListeningPortAnswersAndAClosedOneFailsWithinItsTime) {
  LoopbackListener listener;
  const platform::Ipv4SocketAddress address{{127, 0, 0, 1}, listener.port()};
  EXPECT_TRUE(platform::probe_tcp_connection(address, 1s).has_value());

  listener.close();
  const auto started = std::chrono::steady_clock::now();
  const auto refused = platform::probe_tcp_connection(address, 1s);
  EXPECT_FALSE(refused.has_value());
  // Windows retries a refused loopback connect for longer than the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

}  // namespace

#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/loopback_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

platform::Pipe connect_loopback(std::uint16_t port) {
  platform::Pipe socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return socket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A loopback connection is accepted or refused at once.
  if (::connect(socket.native(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) socket.close();
  return socket;
}

}  // namespace

bool accepts_connection(std::uint16_t port) { return connect_loopback(port).valid(); }

std::optional<HttpExchange> HttpExchange::send(std::uint16_t port, std::string_view request) {
  platform::Pipe socket = connect_loopback(port);
  if (!socket.valid() || !send_all(socket.native(), request)) return std::nullopt;
  return HttpExchange(std::move(socket));
}

std::optional<HttpResponse> HttpExchange::receive(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string raw;
  for (;;) {
    // Rounded up, so that a remainder below one millisecond still polls for 1 ms instead of
    // becoming 0 and ending the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd entry{socket_.native(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const auto read = socket_.read(chunk);
    if (!read) return std::nullopt;
    // Only the end of the stream leads on to parsing. Content-Length is not consulted, so a
    // connection that the server keeps open runs into the time-out.
    if (*read == 0) break;
    raw.append(chunk, *read);
  }
  const auto end_of_head = raw.find("\r\n\r\n");
  // The status code sits behind the nine characters of the prefix, at offsets 9 to 11: "HTTP/1.1
  // 404 Not Found" gives 404. The minimum of 12 makes sure that all three are there.
  if (!raw.starts_with("HTTP/1.1 ") || raw.size() < 12 || end_of_head == std::string::npos) return std::nullopt;
  return HttpResponse{std::stoi(raw.substr(9, 3)), raw.substr(0, end_of_head), raw.substr(end_of_head + 4)};
}

std::string http_request(std::string_view method, std::string_view path, std::initializer_list<std::string> headers) {
  std::string request = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\n";
  for (const auto& header : headers) request += header + "\r\n";
  return request + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

std::optional<HttpResponse> http_exchange(std::uint16_t port, std::string_view request) {
  auto exchange = HttpExchange::send(port, request);
  if (!exchange) return std::nullopt;
  return exchange->receive(std::chrono::seconds(5));
}

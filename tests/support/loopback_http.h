#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pipe.h"

// True when 127.0.0.1:port accepts a TCP connection.
bool accepts_connection(std::uint16_t port);

struct HttpResponse {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};

// One raw HTTP/1.1 request on a connection of its own to 127.0.0.1. The
// request is sent at once; the response is read until the server closes the
// connection, so requests should say "Connection: close".
class HttpExchange {
 public:
  static std::optional<HttpExchange> send(std::uint16_t port, std::string_view request);
  std::optional<HttpResponse> receive(std::chrono::milliseconds timeout);

 private:
  explicit HttpExchange(platform::Pipe socket) : socket_(std::move(socket)) {}
  platform::Pipe socket_;  // a socket descriptor; the pipe wrapper owns and reads it the same way
};

// A request with the given headers (each "Name: value"), closing the connection.
std::string http_request(std::string_view method, std::string_view path, std::initializer_list<std::string> headers);

// Sends the request and waits at most five seconds for the whole response.
std::optional<HttpResponse> http_exchange(std::uint16_t port, std::string_view request);

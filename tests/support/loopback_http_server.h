#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/loopback_socket.h"

// A tiny HTTP/1.1 server on 127.0.0.1 and a port the system picks, for pages
// that a real web view loads. It answers each request with the page set for
// its target (404 otherwise), closes the connection, and records every
// request target in order; a proxy request records its absolute URI.
class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;
  ~LoopbackHttpServer();

  bool started() const { return listener_.ok(); }
  int port() const { return listener_.port(); }
  // "http://127.0.0.1:<port>"
  std::string origin() const;

  void set_page(const std::string& target, std::string html);
  bool wait_for_request(std::string_view target, std::chrono::milliseconds timeout);
  std::vector<std::string> requests() const;

 private:
  void serve();
  void answer(int connection);

  LoopbackSocket listener_{LoopbackSocket::Mode::Listening};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::string> pages_;
  std::vector<std::string> requests_;
  bool stopping_ = false;
  std::thread thread_;
};

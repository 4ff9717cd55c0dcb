/*
 * Serves pages set by a test from one background thread, one connection at a time. The thread
 * polls the listener, accepts, reads the request head, records the target and answers from the
 * page map. mutex_ guards the pages, the recorded targets and the stop flag, which that thread
 * shares with the test, and changed_ wakes wait_for_request. The destructor raises the flag and
 * joins the thread before the members go.
 */
#include "support/loopback_http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

std::string read_request_head(int connection) {
  std::string head;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // A poll that times out only leads back to the deadline check. A peer that closes early leaves a
  // partial head, which answer tests for its two spaces.
  while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{connection, POLLIN, 0};
    if (::poll(&pfd, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return head;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  // Without a listening port no thread starts, and the destructor then finds nothing to join.
  if (listener_.ok()) thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackHttpServer::origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

void LoopbackHttpServer::set_page(const std::string& target, std::string html) {
  std::lock_guard lock(mutex_);
  pages_[target] = std::move(html);
}

bool LoopbackHttpServer::wait_for_request(std::string_view target, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [&] { return std::find(requests_.begin(), requests_.end(), target) != requests_.end(); });
}

std::vector<std::string> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::serve() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd pfd{listener_.native(), POLLIN, 0};
    // The short time-out bounds how long a set stopping_ goes unnoticed while no client connects.
    if (::poll(&pfd, 1, 50) <= 0) continue;
    const int connection = ::accept4(listener_.native(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void LoopbackHttpServer::answer(int connection) {
  const std::string head = read_request_head(connection);
  const auto first_space = head.find(' ');
  const auto second_space = head.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return;
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes two characters from 4 on: "/a".
  const std::string target = head.substr(first_space + 1, second_space - first_space - 1);
  std::string response;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the page lookup, so a target answered with 404 counts too. The response goes
    // out only after the lock is released, so a waiting test may wake before the client has its
    // answer.
    requests_.push_back(target);
    changed_.notify_all();
    const auto page = pages_.find(target);
    const std::string body = page != pages_.end() ? page->second : std::string();
    response = std::string(page != pages_.end() ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
               "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  send_all(connection, response);
}

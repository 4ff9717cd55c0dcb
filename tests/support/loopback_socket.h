#pragma once

#include <cstdint>
#include <string_view>

// A TCP socket on 127.0.0.1 and a port the system picks, held for the test's
// life so that no other test can take the port: listening (connections
// complete without being accepted), listening with the smallest queue (once
// it is full, new connections get no answer) or bound only (connections are
// refused).
class LoopbackSocket {
 public:
  enum class Mode { Listening, ListeningWithoutQueue, BoundOnly };

  explicit LoopbackSocket(Mode mode);
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket();

  bool ok() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  int native() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Sends every byte on a connected socket; false when the peer has gone
// (without SIGPIPE) or the send fails.
bool send_all(int socket, std::string_view bytes);

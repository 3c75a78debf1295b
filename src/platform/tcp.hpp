// TCP client connections for the service probes: connect, send and receive,
// each step with its own time-out.
//
// Any thread may open connections; each connection is used by one thread at a
// time. Sending never raises SIGPIPE. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/stream.hpp"

namespace corvana::platform {

class TlsConnection;

class TcpConnection final : public Stream {
 public:
  // Opens an IPv4 TCP connection to addr:port (host order), waiting at most
  // timeout_s seconds for it to be set up. nullptr when it is refused,
  // unreachable, not set up in time, or fails in any other way (the socket is
  // closed then).
  static std::unique_ptr<TcpConnection> connect(uint32_t addr, uint16_t port, double timeout_s);

  ~TcpConnection() override;  // closes the socket
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  IoStatus send_all(std::string_view data, double timeout_s) override;
  IoStatus receive(size_t max, double timeout_s, std::string* out) override;

 private:
  friend class TlsConnection;  // runs its session over the socket
  explicit TcpConnection(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace corvana::platform

// A TLS client session over a TCP connection, for reading what a device's own
// web server shows (its page title, often behind a self-signed certificate).
//
// The session is UNAUTHENTICATED: certificate verification and host-name
// checking are off, any certificate is accepted. Use it only where nothing
// secret is sent and the answer is treated as the device's own claim.
// Protocol versions from TLS 1.0 and every cipher suite the library has are
// offered, since old cameras and routers speak nothing newer.
//
// Any thread may open sessions; each session is used by one thread at a time.
// Nothing here throws.
#pragma once

#include <memory>
#include <string>

#include "platform/tcp.hpp"

namespace corvana::platform {

class TlsConnection final : public Stream {
 public:
  // Runs the client handshake over tcp, waiting at most timeout_s seconds for
  // the whole handshake. server_name is sent as server name indication unless
  // it is empty or a literal IPv4 address (which RFC 6066 does not allow
  // there). nullptr when the handshake fails or times out; the connection is
  // closed then.
  static std::unique_ptr<TlsConnection> open_unverified(std::unique_ptr<TcpConnection> tcp,
                                                        const std::string& server_name, double timeout_s);

  ~TlsConnection() override;  // frees the session, then closes the connection
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  IoStatus send_all(std::string_view data, double timeout_s) override;
  // A clean close_notify and a bare end of the connection both give kClosed.
  IoStatus receive(size_t max, double timeout_s, std::string* out) override;

 private:
  TlsConnection(std::unique_ptr<TcpConnection> tcp, void* ssl) : tcp_(std::move(tcp)), ssl_(ssl) {}
  std::unique_ptr<TcpConnection> tcp_;
  void* ssl_;  // SSL*
};

}  // namespace corvana::platform

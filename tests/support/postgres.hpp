// A real PostgreSQL server for the tests that need one: a new cluster made
// with initdb in a temporary folder, started with pg_ctl as the unprivileged
// user "nobody" when the tests run as root (the server refuses root),
// listening on a socket in that folder and on 127.0.0.1 at a free port, with
// password authentication over TCP, and TLS for those who ask (a
// certificate for 127.0.0.1 from a test certificate authority). Stopped and removed with the object.
#pragma once

#include <string>

namespace corvana::testing {

class PostgresServer {
 public:
  PostgresServer();  // throws std::runtime_error with the server's log when it cannot start
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // postgresql://corvana:PASSWORD@127.0.0.1:PORT/corvana, or with another
  // password (to be refused).
  std::string url() const;
  std::string url_with_password(const std::string& password) const;
  // The address that asks for TLS with the server's certificate checked
  // against `authority` (a PEM file): ca_file() signed the server's
  // certificate, other_ca_file() did not.
  std::string tls_url(const std::string& authority) const;
  std::string ca_file() const;
  std::string other_ca_file() const;
  // The address over the server's socket in its folder (no password).
  std::string socket_url() const;
  int port() const { return port_; }
  const std::string& password() const { return password_; }

  // Stops the server at once (as a crash would: no shutdown checkpoint), or
  // starts it again.
  void stop_now();
  void start();

  // The server's log.
  std::string log() const;

 private:
  std::string as_server_user(const std::string& command) const;

  std::string root_, data_, log_;
  std::string password_;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace corvana::testing

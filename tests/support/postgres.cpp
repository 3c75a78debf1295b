#include "support/postgres.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "app/child.hpp"
#include "scanengine/central/pg.hpp"
#include "support/programs.hpp"

namespace corvana::testing {
namespace {

constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no free port on loopback");
  const int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

std::string in_quotes(const std::string& s) { return "'" + s + "'"; }

}  // namespace

std::string PostgresServer::as_server_user(const std::string& command) const {
  return ::geteuid() == 0 ? "runuser -u nobody -- " + command : command;
}

PostgresServer::PostgresServer() {
  const std::string initdb = testing_support::program(std::string(kBin) + "initdb");
  testing_support::program(std::string(kBin) + "pg_ctl");
  char tmpl[] = "/tmp/corvana-pg-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  root_ = tmpl;
  data_ = root_ + "/data";
  log_ = root_ + "/server.log";
  std::mt19937_64 rng(std::random_device{}());
  password_ = "pw" + std::to_string(rng());
  {
    std::ofstream(root_ + "/pwfile") << password_ << "\n";
  }
  // A test certificate authority, the server's certificate for 127.0.0.1
  // signed by it, and an unrelated authority.
  const std::string r = in_quotes(root_);
  {
    std::ofstream(root_ + "/san.cnf") << "subjectAltName=IP:127.0.0.1\n";
  }
  shell("cd " + r + " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=CorvanaTestCA -keyout ca.key "
        "-out ca.pem 2>/dev/null && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key "
        "-out server.csr 2>/dev/null && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-days 2 -extfile san.cnf -out server.pem 2>/dev/null && openssl req -x509 -newkey rsa:2048 -nodes -days 2 "
        "-subj /CN=OtherCA -keyout other.key -out other.pem 2>/dev/null && chmod 600 server.key");
  if (::geteuid() == 0) shell("chown -R nobody:nogroup " + in_quotes(root_));
  shell(as_server_user(initdb + " -D " + in_quotes(data_) + " -U corvana --pwfile=" + in_quotes(root_ + "/pwfile") +
                       " --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null"));
  port_ = free_port();
  {
    std::ofstream conf(data_ + "/postgresql.conf", std::ios::app);
    conf << "listen_addresses = '127.0.0.1'\nport = " << port_ << "\nunix_socket_directories = '" << root_
         << "'\nfsync = off\nssl = on\nssl_cert_file = '" << root_ << "/server.pem'\nssl_key_file = '" << root_
         << "/server.key'\n";
  }
  start();
  scanengine::central::pg::Connection admin("host=" + root_ + " port=" + std::to_string(port_) +
                                             " user=corvana dbname=postgres");
  admin.exec("CREATE DATABASE corvana");
}

PostgresServer::~PostgresServer() {
  if (running_) {
    try {
      shell(as_server_user(std::string(kBin) + "pg_ctl -D " + in_quotes(data_) + " -m fast -w stop >/dev/null"));
    } catch (const std::exception&) {
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void PostgresServer::start() {
  try {
    shell(as_server_user(std::string(kBin) + "pg_ctl -D " + in_quotes(data_) + " -l " + in_quotes(log_) +
                         " -w -t 60 start >/dev/null"));
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(e.what()) + "\n" + log());
  }
  running_ = true;
}

void PostgresServer::stop_now() {
  shell(as_server_user(std::string(kBin) + "pg_ctl -D " + in_quotes(data_) + " -m immediate -w stop >/dev/null"));
  running_ = false;
}

std::string PostgresServer::url() const { return url_with_password(password_); }

std::string PostgresServer::url_with_password(const std::string& password) const {
  return "postgresql://corvana:" + password + "@127.0.0.1:" + std::to_string(port_) + "/corvana";
}

std::string PostgresServer::socket_url() const {
  return "host=" + root_ + " port=" + std::to_string(port_) + " user=corvana dbname=corvana";
}

std::string PostgresServer::tls_url(const std::string& authority) const {
  return url() + "?sslmode=verify-full&sslrootcert=" + authority;
}

std::string PostgresServer::ca_file() const { return root_ + "/ca.pem"; }
std::string PostgresServer::other_ca_file() const { return root_ + "/other.pem"; }

std::string PostgresServer::log() const { return read_file(log_); }

}  // namespace corvana::testing

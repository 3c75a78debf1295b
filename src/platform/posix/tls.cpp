#include "platform/tls.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.hpp"
#include "platform/posix/poll_wait.hpp"

namespace corvana::platform {
namespace {

using posix::Clock;
using posix::deadline_after;
using posix::Ready;
using posix::wait_fd;

// A socket BIO of our own: the library's writes the socket with write(), which
// raises SIGPIPE on a connection the peer has reset; send() with MSG_NOSIGNAL
// does not.
int bio_fd(BIO* b) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(b))); }

int bio_write(BIO* b, const char* buf, int len) {
  BIO_clear_retry_flags(b);
  const ssize_t n = ::send(bio_fd(b), buf, static_cast<size_t>(len), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int bio_read(BIO* b, char* buf, int len) {
  BIO_clear_retry_flags(b);
  const ssize_t n = ::recv(bio_fd(b), buf, static_cast<size_t>(len), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
  return static_cast<int>(n);
}

long bio_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bio_create(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD* socket_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "corvana socket");
    if (!m) return m;
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_ctrl(m, bio_ctrl);
    BIO_meth_set_create(m, bio_create);
    return m;
  }();
  return method;
}

// One client context for every unverified session: no trust store, no
// verification, the widest range of protocol versions and cipher suites.
SSL_CTX* unverified_context() {
  static SSL_CTX* ctx = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    if (!c) return c;
    SSL_CTX_set_verify(c, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_min_proto_version(c, TLS1_VERSION);
    // Security level 0 admits the SHA-1 handshakes of TLS 1.0/1.1 and small keys.
    SSL_CTX_set_cipher_list(c, "ALL:@SECLEVEL=0");
    SSL_CTX_set_options(c, SSL_OP_IGNORE_UNEXPECTED_EOF);
    return c;
  }();
  return ctx;
}

// Waits for what the last call said it needs; false when the deadline passed
// or the wait failed.
bool wait_for(int fd, int ssl_error, Clock::time_point deadline) {
  const short events = ssl_error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN;
  return wait_fd(fd, events, deadline) == Ready::kReady;
}

}  // namespace

std::unique_ptr<TlsConnection> TlsConnection::open_unverified(std::unique_ptr<TcpConnection> tcp,
                                                              const std::string& server_name, double timeout_s) {
  if (!tcp) return nullptr;
  SSL_CTX* ctx = unverified_context();
  BIO_METHOD* method = socket_method();
  if (!ctx || !method) return nullptr;
  SSL* ssl = SSL_new(ctx);
  if (!ssl) return nullptr;
  BIO* bio = BIO_new(method);
  if (!bio) {
    SSL_free(ssl);
    return nullptr;
  }
  const int fd = tcp->fd_;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  SSL_set_bio(ssl, bio, bio);  // the session owns the BIO from here on
  std::unique_ptr<TlsConnection> conn(new TlsConnection(std::move(tcp), ssl));
  if (!server_name.empty() && !parse_ipv4(server_name)) SSL_set_tlsext_host_name(ssl, server_name.c_str());

  const auto deadline = deadline_after(timeout_s);
  for (;;) {
    ERR_clear_error();
    const int rc = SSL_connect(ssl);
    if (rc == 1) return conn;
    const int err = SSL_get_error(ssl, rc);
    if ((err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) || !wait_for(fd, err, deadline)) {
      ERR_clear_error();
      return nullptr;
    }
  }
}

TlsConnection::~TlsConnection() {
  // No close_notify: the probe is done with the device and closes the socket.
  SSL_free(static_cast<SSL*>(ssl_));
}

IoStatus TlsConnection::send_all(std::string_view data, double timeout_s) {
  SSL* ssl = static_cast<SSL*>(ssl_);
  const auto deadline = deadline_after(timeout_s);
  while (!data.empty()) {
    ERR_clear_error();
    size_t written = 0;
    const int rc = SSL_write_ex(ssl, data.data(), data.size(), &written);
    if (rc == 1) {
      data.remove_prefix(written);
      continue;
    }
    const int err = SSL_get_error(ssl, rc);
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) return IoStatus::kError;
    if (!wait_for(tcp_->fd_, err, deadline))
      return Clock::now() >= deadline ? IoStatus::kTimeout : IoStatus::kError;
  }
  return IoStatus::kOk;
}

IoStatus TlsConnection::receive(size_t max, double timeout_s, std::string* out) {
  if (max == 0) return IoStatus::kOk;
  SSL* ssl = static_cast<SSL*>(ssl_);
  const auto deadline = deadline_after(timeout_s);
  const size_t old = out->size();
  out->resize(old + max);
  IoStatus status = IoStatus::kError;
  for (;;) {
    ERR_clear_error();
    size_t got = 0;
    const int rc = SSL_read_ex(ssl, out->data() + old, max, &got);
    if (rc == 1) {
      out->resize(old + got);
      return IoStatus::kOk;
    }
    const int err = SSL_get_error(ssl, rc);
    if (err == SSL_ERROR_ZERO_RETURN) {
      status = IoStatus::kClosed;
      break;
    }
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      if (wait_for(tcp_->fd_, err, deadline)) continue;
      status = Clock::now() >= deadline ? IoStatus::kTimeout : IoStatus::kError;
      break;
    }
    status = IoStatus::kError;
    break;
  }
  ERR_clear_error();
  out->resize(old);
  return status;
}

}  // namespace corvana::platform

#include "platform/tcp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/poll_wait.hpp"
#include "platform/posix/sockets.hpp"

namespace corvana::platform {

using posix::deadline_after;
using posix::Ready;
using posix::wait_fd;

TcpConnection::~TcpConnection() { posix::close_budget_socket(fd_); }

IoStatus TcpConnection::send_all(std::string_view data, double timeout_s) {
  const auto deadline = deadline_after(timeout_s);
  while (!data.empty()) {
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const Ready r = wait_fd(fd_, POLLOUT, deadline);
      if (r == Ready::kTimeout) return IoStatus::kTimeout;
      if (r == Ready::kError) return IoStatus::kError;
      continue;
    }
    return IoStatus::kError;
  }
  return IoStatus::kOk;
}

IoStatus TcpConnection::receive(size_t max, double timeout_s, std::string* out) {
  if (max == 0) return IoStatus::kOk;
  const auto deadline = deadline_after(timeout_s);
  const size_t old = out->size();
  out->resize(old + max);
  for (;;) {
    const ssize_t n = ::recv(fd_, out->data() + old, max, 0);
    if (n > 0) {
      out->resize(old + static_cast<size_t>(n));
      return IoStatus::kOk;
    }
    if (n == 0) {
      out->resize(old);
      return IoStatus::kClosed;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    const Ready r = wait_fd(fd_, POLLIN, deadline);
    if (r == Ready::kTimeout) {
      out->resize(old);
      return IoStatus::kTimeout;
    }
    if (r == Ready::kError) break;
  }
  out->resize(old);
  return IoStatus::kError;
}

}  // namespace corvana::platform

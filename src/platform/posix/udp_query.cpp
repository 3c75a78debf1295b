#include "platform/udp_query.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/poll_wait.hpp"
#include "platform/posix/sockets.hpp"

namespace corvana::platform {

std::unique_ptr<UdpQuery> UdpQuery::open() {
  posix::BudgetSocket sock(SOCK_DGRAM | SOCK_NONBLOCK, 0);
  if (sock.get() < 0) return nullptr;
  const int fd = sock.get();
  std::unique_ptr<UdpQuery> q(new UdpQuery(sock.release()));
  // An unconnected UDP socket hears of ICMP errors only with IP_RECVERR; with
  // it a port unreachable ends the wait at once instead of after the time-out.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  return q;
}

UdpQuery::~UdpQuery() { posix::close_budget_socket(fd_); }

bool UdpQuery::send_to(uint32_t addr, uint16_t port, std::string_view datagram) {
  const sockaddr_in sa = posix::ipv4_address(addr, port);
  for (;;) {
    const ssize_t n = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n >= 0) return static_cast<size_t>(n) == datagram.size();
    if (errno != EINTR) return false;
  }
}

UdpQuery::Datagram UdpQuery::receive(size_t max, double timeout_s) {
  Datagram d;
  const auto deadline = posix::deadline_after(timeout_s);
  std::string buf(max == 0 ? 1 : max, '\0');
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // A datagram longer than the buffer is cut to it (no MSG_TRUNC report).
    const ssize_t n = ::recvfrom(fd_, buf.data(), max, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n >= 0) {
      buf.resize(static_cast<size_t>(n));
      d.status = IoStatus::kOk;
      d.bytes = std::move(buf);
      d.from = ntohl(from.sin_addr.s_addr);
      return d;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      d.status = IoStatus::kError;
      return d;
    }
    const posix::Ready r = posix::wait_fd(fd_, POLLIN, deadline);
    if (r == posix::Ready::kTimeout) {
      d.status = IoStatus::kTimeout;
      return d;
    }
    if (r == posix::Ready::kError) {
      d.status = IoStatus::kError;
      return d;
    }
  }
}

}  // namespace corvana::platform

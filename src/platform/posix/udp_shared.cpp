// POSIX: the shared UDP socket. IP_RECVERR queues each ICMP error for a
// datagram sent with the address it was sent to; the queue is read before the
// data (and must be: its entries count against the receive buffer, so an
// unread queue of refusals would crowd out the answers).
#include "platform/udp_shared.hpp"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/poll_wait.hpp"
#include "platform/posix/sockets.hpp"

namespace corvana::platform {

namespace {

// One refusal from the error queue; false when the queue is empty.
bool read_refusal(int fd, UdpSharedSocket::Received& out) {
  sockaddr_in to{};
  char data[1];
  alignas(cmsghdr) char control[512];
  iovec iov{data, sizeof data};
  msghdr msg{};
  msg.msg_name = &to;
  msg.msg_namelen = sizeof to;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  for (;;) {
    if (::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) break;
    if (errno != EINTR) return false;
  }
  out.kind = UdpSharedSocket::Received::Kind::kRefused;
  out.addr = ntohl(to.sin_addr.s_addr);
  out.port = ntohs(to.sin_port);
  return true;
}

}  // namespace

std::unique_ptr<UdpSharedSocket> UdpSharedSocket::open() {
  posix::BudgetSocket sock(SOCK_DGRAM | SOCK_NONBLOCK, 0);
  if (sock.get() < 0) return nullptr;
  const int fd = sock.get();
  std::unique_ptr<UdpSharedSocket> s(new UdpSharedSocket(sock.release()));
  const int on = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  return s;
}

UdpSharedSocket::~UdpSharedSocket() { posix::close_budget_socket(fd_); }

namespace {

// The errors that an ICMP message for an earlier datagram leaves pending.
bool refusal_error(int e) {
  return e == ECONNREFUSED || e == EHOSTUNREACH || e == ENETUNREACH || e == EHOSTDOWN || e == ENETDOWN ||
         e == ENOPROTOOPT || e == EPROTO;
}

}  // namespace

bool UdpSharedSocket::send_to(uint32_t addr, uint16_t port, std::string_view datagram) {
  const sockaddr_in sa = posix::ipv4_address(addr, port);
  // A refusal of an earlier datagram (to any host) is pending on the socket
  // and fails the next send once, before anything is sent; it stays in the
  // error queue for receive. Sent again then, a few times at most.
  for (int refused = 0;;) {
    const ssize_t n = ::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n >= 0) return static_cast<size_t>(n) == datagram.size();
    if (errno == EINTR) continue;
    if (!refusal_error(errno) || ++refused > 4) return false;
  }
}

UdpSharedSocket::Received UdpSharedSocket::receive(size_t max, double timeout_s) {
  Received r;
  const auto deadline = posix::deadline_after(timeout_s);
  std::string buf(max == 0 ? 1 : max, '\0');
  for (;;) {
    if (read_refusal(fd_, r)) return r;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n >= 0) {
      buf.resize(static_cast<size_t>(n));
      r.kind = Received::Kind::kDatagram;
      r.bytes = std::move(buf);
      r.addr = ntohl(from.sin_addr.s_addr);
      r.port = ntohs(from.sin_port);
      return r;
    }
    if (errno == EINTR) continue;
    // The pending error of a queued refusal: the queue is read next.
    if (refusal_error(errno)) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      r.kind = Received::Kind::kError;
      return r;
    }
    const posix::Ready ready = posix::wait_fd(fd_, POLLIN, deadline);
    if (ready == posix::Ready::kTimeout) {
      r.kind = Received::Kind::kTimeout;
      return r;
    }
    if (ready == posix::Ready::kError) {
      r.kind = Received::Kind::kError;
      return r;
    }
  }
}

}  // namespace corvana::platform

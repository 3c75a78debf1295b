#include "platform/udp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "platform/posix/sockets.hpp"

namespace corvana::platform {
namespace {

using posix::ipv4_address;

bool set_int(int fd, int level, int name, int value) {
  return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

}  // namespace

UdpSocket::~UdpSocket() { close(); }

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool UdpSocket::open() {
  close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return fd_ >= 0;
}

void UdpSocket::close() {
  if (fd_ >= 0) ::close(fd_);  // a failure to close leaves nothing to do
  fd_ = -1;
}

bool UdpSocket::set_reuse_address(bool on) { return set_int(fd_, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }

bool UdpSocket::set_broadcast(bool on) { return set_int(fd_, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0); }

bool UdpSocket::set_multicast_ttl(int ttl) { return set_int(fd_, IPPROTO_IP, IP_MULTICAST_TTL, ttl); }

bool UdpSocket::set_receive_timeout(double seconds) {
  timeval tv{};
  if (seconds > 0) {
    const double whole = std::floor(seconds);
    tv.tv_sec = static_cast<time_t>(whole);
    tv.tv_usec = static_cast<suseconds_t>((seconds - whole) * 1e6);
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // zero would mean "no time-out"
  }
  return ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool UdpSocket::join_group(uint32_t group) {
  ip_mreq mreq{};
  mreq.imr_multiaddr.s_addr = htonl(group);
  mreq.imr_interface.s_addr = htonl(INADDR_ANY);
  return ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) == 0;
}

bool UdpSocket::bind(uint16_t port) {
  const sockaddr_in sa = ipv4_address(INADDR_ANY, port);
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

uint16_t UdpSocket::local_port() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

bool UdpSocket::send_to(const void* data, size_t size, uint32_t addr, uint16_t port) {
  const sockaddr_in to = ipv4_address(addr, port);
  ssize_t n;
  do {
    n = ::sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

UdpSocket::Received UdpSocket::receive_from(void* buffer, size_t capacity) {
  Received r;
  sockaddr_in from{};
  iovec iov{buffer, capacity};
  msghdr msg{};
  msg.msg_name = &from;
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  ssize_t n;
  do {
    n = ::recvmsg(fd_, &msg, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    r.status = errno == EAGAIN || errno == EWOULDBLOCK ? RecvStatus::kTimeout : RecvStatus::kError;
    return r;
  }
  // Linux cuts a datagram longer than the buffer and says so in MSG_TRUNC.
  r.status = RecvStatus::kOk;
  r.size = static_cast<size_t>(n);
  r.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
  r.sender = ntohl(from.sin_addr.s_addr);
  r.sender_port = ntohs(from.sin_port);
  return r;
}

}  // namespace corvana::platform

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

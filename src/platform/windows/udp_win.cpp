// Windows: the discovery listeners' UDP socket and the broadcast send.
//
// A listener's socket has SIO_UDP_CONNRESET turned off: by default Windows
// ends the next receive with WSAECONNRESET when an earlier send from the
// socket met an ICMP port unreachable, which would stop a listener that sent
// one probe to a host without the service. Should the system still report
// one (the control refused), the receive skips it and waits on.
#include "platform/udp.hpp"

#include <mswsock.h>

#include "platform/platform.hpp"
#include "platform/windows/sockets_win.hpp"
#include "platform/windows/wide.hpp"

namespace corvana::platform {
namespace {

using win::int_to_socket;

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
  if (!win::winsock_ready()) return false;
  const SOCKET s =
      WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return false;
  BOOL report = FALSE;
  DWORD returned = 0;
  WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
  fd_ = win::socket_to_int(s);
  return true;
}

void UdpSocket::close() {
  if (fd_ >= 0) closesocket(int_to_socket(fd_));  // a failure to close leaves nothing to do
  fd_ = -1;
}

bool UdpSocket::bind(uint16_t port) {
  const sockaddr_in sa = win::ipv4_address(INADDR_ANY, port);
  return ::bind(int_to_socket(fd_), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

uint16_t UdpSocket::local_port() const {
  sockaddr_in sa{};
  int len = sizeof sa;
  if (fd_ < 0 || getsockname(int_to_socket(fd_), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

bool UdpSocket::send_to(const void* data, size_t size, uint32_t addr, uint16_t port) {
  if (size > 65535) return false;  // no IPv4 datagram is longer
  const sockaddr_in to = win::ipv4_address(addr, port);
  const int n = sendto(int_to_socket(fd_), static_cast<const char*>(data), static_cast<int>(size), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n == static_cast<int>(size);
}

UdpSocket::Received UdpSocket::receive_from(void* buffer, size_t capacity) {
  Received r;
  const int cap = capacity > (1u << 30) ? (1 << 30) : static_cast<int>(capacity);
  for (;;) {
    sockaddr_in from{};
    int from_len = sizeof from;
    const int n = recvfrom(int_to_socket(fd_), static_cast<char*>(buffer), cap, 0,
                           reinterpret_cast<sockaddr*>(&from), &from_len);
    bool truncated = false;
    if (n == SOCKET_ERROR) {
      const int err = WSAGetLastError();
      if (err == WSAECONNRESET || err == WSAENETRESET) continue;  // an ICMP error for an earlier send
      // Windows fills the buffer with the datagram's head and reports the
      // rest as lost with WSAEMSGSIZE.
      if (err != WSAEMSGSIZE) {
        r.status = err == WSAETIMEDOUT || err == WSAEWOULDBLOCK ? RecvStatus::kTimeout : RecvStatus::kError;
        return r;
      }
      truncated = true;
    }
    r.status = RecvStatus::kOk;
    r.size = truncated ? static_cast<size_t>(cap) : static_cast<size_t>(n);
    r.truncated = truncated;
    r.sender = ntohl(from.sin_addr.s_addr);
    r.sender_port = ntohs(from.sin_port);
    return r;
  }
}

bool udp_broadcast(const uint8_t* data, size_t size, uint16_t port, std::string* error) {
  if (!win::winsock_ready()) {
    if (error) *error = "Winsock could not be started";
    return false;
  }
  const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    if (error) *error = win::error_text(WSAGetLastError());
    return false;
  }
  const BOOL on = TRUE;
  bool ok = setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == 0;
  if (ok) {
    const sockaddr_in to = win::ipv4_address(INADDR_BROADCAST, port);
    ok = size <= 65535 && sendto(s, reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
                                 reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<int>(size);
  }
  if (!ok && error) *error = size > 65535 ? "the datagram is too long" : win::error_text(WSAGetLastError());
  closesocket(s);
  return ok;
}

}  // namespace corvana::platform

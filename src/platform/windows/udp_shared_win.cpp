// Windows: the shared UDP socket. Windows reports an ICMP port unreachable as
// WSAECONNRESET on the next receive without saying which datagram it was for,
// so that report is turned off (SIO_UDP_CONNRESET) and no refusal is given.
#include "platform/udp_shared.hpp"

#include <mswsock.h>

#include "platform/windows/sockets_win.hpp"

namespace corvana::platform {

using win::int_to_socket;

std::unique_ptr<UdpSharedSocket> UdpSharedSocket::open() {
  win::BudgetSocket sock(SOCK_DGRAM, IPPROTO_UDP);
  if (sock.get() == INVALID_SOCKET) return nullptr;
  BOOL report = FALSE;
  DWORD returned = 0;
  WSAIoctl(sock.get(), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
  return std::unique_ptr<UdpSharedSocket>(new UdpSharedSocket(win::socket_to_int(sock.release())));
}

UdpSharedSocket::~UdpSharedSocket() { win::close_budget_socket(int_to_socket(fd_)); }

bool UdpSharedSocket::send_to(uint32_t addr, uint16_t port, std::string_view datagram) {
  if (datagram.size() > 65535) return false;  // no IPv4 datagram is longer
  const sockaddr_in sa = win::ipv4_address(addr, port);
  const int n = sendto(int_to_socket(fd_), datagram.data(), static_cast<int>(datagram.size()), 0,
                       reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  return n != SOCKET_ERROR && static_cast<size_t>(n) == datagram.size();
}

UdpSharedSocket::Received UdpSharedSocket::receive(size_t max, double timeout_s) {
  Received r;
  const SOCKET s = int_to_socket(fd_);
  const auto deadline = win::deadline_after(timeout_s);
  const int want = max > 65535 ? 65535 : static_cast<int>(max);
  std::string buf(want == 0 ? 1 : static_cast<size_t>(want), '\0');
  for (;;) {
    sockaddr_in from{};
    int len = sizeof from;
    int n = recvfrom(s, buf.data(), static_cast<int>(buf.size()), 0, reinterpret_cast<sockaddr*>(&from), &len);
    // A datagram longer than the buffer is cut to it: Windows delivers its
    // head and reports WSAEMSGSIZE.
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) n = static_cast<int>(buf.size());
    if (n != SOCKET_ERROR) {
      buf.resize(static_cast<size_t>(n));
      r.kind = Received::Kind::kDatagram;
      r.bytes = std::move(buf);
      r.addr = ntohl(from.sin_addr.s_addr);
      r.port = ntohs(from.sin_port);
      return r;
    }
    const int err = WSAGetLastError();
    if (err == WSAECONNRESET) continue;  // a refusal reported after all: it names no datagram
    if (err != WSAEWOULDBLOCK) {
      r.kind = Received::Kind::kError;
      return r;
    }
    const win::Ready ready = win::wait_socket(s, POLLIN, deadline);
    if (ready != win::Ready::kReady) {
      r.kind = ready == win::Ready::kTimeout ? Received::Kind::kTimeout : Received::Kind::kError;
      return r;
    }
  }
}

}  // namespace corvana::platform

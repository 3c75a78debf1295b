// Windows: the one-request UDP socket. Windows reports an ICMP port
// unreachable for an earlier send as WSAECONNRESET on the next receive
// (SIO_UDP_CONNRESET, on by default and left on here), which ends that
// receive with kError as the header asks.
#include "platform/udp_query.hpp"

#include "platform/windows/sockets_win.hpp"

namespace corvana::platform {

using win::int_to_socket;

std::unique_ptr<UdpQuery> UdpQuery::open() {
  win::BudgetSocket sock(SOCK_DGRAM, IPPROTO_UDP);
  if (sock.get() == INVALID_SOCKET) return nullptr;
  return std::unique_ptr<UdpQuery>(new UdpQuery(win::socket_to_int(sock.release())));
}

UdpQuery::~UdpQuery() { win::close_budget_socket(int_to_socket(fd_)); }

bool UdpQuery::send_to(uint32_t addr, uint16_t port, std::string_view datagram) {
  if (datagram.size() > 65535) return false;  // no IPv4 datagram is longer
  const sockaddr_in sa = win::ipv4_address(addr, port);
  const int n = sendto(int_to_socket(fd_), datagram.data(), static_cast<int>(datagram.size()), 0,
                       reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  return n != SOCKET_ERROR && static_cast<size_t>(n) == datagram.size();
}

UdpQuery::Datagram UdpQuery::receive(size_t max, double timeout_s) {
  Datagram d;
  const SOCKET s = int_to_socket(fd_);
  const auto deadline = win::deadline_after(timeout_s);
  const int want = max > 65535 ? 65535 : static_cast<int>(max);
  std::string buf(want == 0 ? 1 : static_cast<size_t>(want), '\0');
  for (;;) {
    sockaddr_in from{};
    int len = sizeof from;
    int n = recvfrom(s, buf.data(), want, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // A datagram longer than the buffer is cut to it: Windows delivers its
    // head and reports WSAEMSGSIZE.
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) n = want;
    if (n != SOCKET_ERROR) {
      buf.resize(static_cast<size_t>(n));
      d.status = IoStatus::kOk;
      d.bytes = std::move(buf);
      d.from = ntohl(from.sin_addr.s_addr);
      return d;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      d.status = IoStatus::kError;  // WSAECONNRESET: the network refused the datagram sent
      return d;
    }
    const win::Ready r = win::wait_socket(s, POLLIN, deadline);
    if (r != win::Ready::kReady) {
      d.status = r == win::Ready::kTimeout ? IoStatus::kTimeout : IoStatus::kError;
      return d;
    }
  }
}

}  // namespace corvana::platform

// Windows: the per-system calls under the shared socket algorithms
// (platform/socket_shim.hpp), with Winsock.
//
// A connection attempt's outcome is read with select(): a failed
// non-blocking connect is reported in its exception set on every Windows
// version, whereas WSAPoll reported none before Windows 10 2004.
//
// Windows answers a refused connect (a reset to its SYN) by sending the SYN
// again, by default several times over about 2 s, before it reports
// WSAECONNREFUSED; a check with a shorter time-out would see a time-out for a
// closed port. TCP_MAXRT would not help (when it ends the attempt, the error
// is WSAETIMEDOUT even after resets). So each attempt sets its SYN
// retransmissions with SIO_TCP_INITIAL_RTO: one retransmission, with a
// round-trip estimate of a ninth of the time-out, so that the SYN and its
// retransmission (the first waits 3 estimates, the second 6) both fit in the
// time-out and a refusal arrives within it. A system that does not know the
// control (before Windows 10 1703, or Wine, where connects behave as on
// Linux) keeps its defaults.
#define FD_SETSIZE 1024  // before winsock2.h: select() over up to this many sockets

#include "platform/socket_shim.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <mswsock.h>

#include <type_traits>

#include "platform/windows/sockets_win.hpp"

namespace corvana::platform::shim {

static_assert(std::is_same_v<Handle, SOCKET>, "the shim's handle is a SOCKET");
static_assert(kNoHandle == INVALID_SOCKET, "the shim's no-handle is INVALID_SOCKET");

int to_int(Handle h) { return static_cast<int>(static_cast<intptr_t>(h)); }
Handle from_int(int fd) { return static_cast<SOCKET>(static_cast<intptr_t>(fd)); }

int last_error() { return WSAGetLastError(); }

bool out_of_sockets(int err) { return err == WSAENOBUFS || err == WSAEMFILE; }

Handle open_socket(int type, int protocol) {
  if (!win::winsock_ready()) {
    WSASetLastError(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  // Not inherited: a program that Corvana starts never holds a probe's socket.
  const SOCKET s = WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return INVALID_SOCKET;
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) == 0) return s;
  const int err = WSAGetLastError();
  closesocket(s);
  WSASetLastError(err);
  return INVALID_SOCKET;
}

void close_socket(Handle h) { closesocket(h); }

Kind nonblocking_tcp() { return {SOCK_STREAM, IPPROTO_TCP}; }
Kind nonblocking_udp() { return {SOCK_DGRAM, IPPROTO_UDP}; }

short readable_events() { return POLLIN; }

long send_datagram(Handle h, uint32_t addr, uint16_t port, const char* data, size_t n) {
  if (n > 65535) {  // no IPv4 datagram is longer (and sendto takes an int)
    WSASetLastError(WSAEMSGSIZE);
    return -1;
  }
  const sockaddr_in sa = win::ipv4_address(addr, port);
  const int sent = sendto(h, data, static_cast<int>(n), 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  return sent == SOCKET_ERROR ? -1 : sent;
}

long receive_datagram(Handle h, char* buf, size_t cap, uint32_t* addr, uint16_t* port) {
  const int want = cap > 65535 ? 65535 : static_cast<int>(cap);
  sockaddr_in from{};
  int len = sizeof from;
  int n = recvfrom(h, buf, want, 0, reinterpret_cast<sockaddr*>(&from), &len);
  // A datagram longer than the buffer is cut to it: Windows delivers its
  // head and reports WSAEMSGSIZE.
  if (n == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) n = want;
  if (n == SOCKET_ERROR) return -1;
  *addr = ntohl(from.sin_addr.s_addr);
  *port = ntohs(from.sin_port);
  return n;
}

Failure datagram_failure(int err) {
  if (err == WSAEINTR) return Failure::kInterrupted;
  if (err == WSAEWOULDBLOCK) return Failure::kWouldBlock;
  // An ICMP port unreachable for an earlier send, reported on this call
  // without saying which datagram it was for.
  if (err == WSAECONNRESET) return Failure::kRefusedEarlier;
  return Failure::kOther;
}

// Windows reports a refusal as WSAECONNRESET on the next receive
// (SIO_UDP_CONNRESET, on by default). It cannot say which datagram was
// refused, so a socket that wants refusals by datagram turns the report off
// and hears none.
void hear_refusals(Handle h, Refusals how) {
  if (how == Refusals::kNextCall) return;
  BOOL report = FALSE;
  DWORD returned = 0;
  WSAIoctl(h, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
}

bool queued_refusal(Handle, uint32_t*, uint16_t*) { return false; }

int poll_one(Handle h, short events, int ms) {
  WSAPOLLFD p{};
  p.fd = h;
  p.events = events;
  const int rc = WSAPoll(&p, 1, ms);
  return rc == SOCKET_ERROR ? -1 : rc;
}

namespace {

void set_syn_retransmissions(SOCKET s, double timeout_s) {
  TCP_INITIAL_RTO_PARAMETERS params{};
  const double rtt_ms = timeout_s * 1000.0 / 9.0;
  params.Rtt = static_cast<USHORT>(rtt_ms < 1 ? 1 : rtt_ms > 60000 ? 60000 : rtt_ms);
  params.MaxSynRetransmissions = 1;
  DWORD returned = 0;
  // Ignored when refused: the system's defaults then apply (see above).
  WSAIoctl(s, SIO_TCP_INITIAL_RTO, &params, sizeof params, nullptr, 0, &returned, nullptr, nullptr);
}

}  // namespace

Attempt start_connect(Handle h, uint32_t addr, uint16_t port, double timeout_s) {
  set_syn_retransmissions(h, timeout_s);
  const sockaddr_in sa = win::ipv4_address(addr, port);
  if (::connect(h, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return Attempt::kEstablished;
  const int err = WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return Attempt::kPending;
  return err == WSAECONNREFUSED ? Attempt::kRefused : Attempt::kFailed;
}

Attempt finished_connect(Handle h) {
  int err = 0;
  int len = sizeof err;
  if (getsockopt(h, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) return Attempt::kFailed;
  return err == 0 ? Attempt::kEstablished : err == WSAECONNREFUSED ? Attempt::kRefused : Attempt::kFailed;
}

size_t max_connects_waited() { return FD_SETSIZE; }

int wait_connects(const Handle* hs, size_t n, bool* ready, int ms) {
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  for (size_t i = 0; i < n; ++i) {
    if (hs[i] == INVALID_SOCKET) continue;
    FD_SET(hs[i], &writable);
    FD_SET(hs[i], &failed);
  }
  if (writable.fd_count == 0) return -1;
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  const int rc = select(0, nullptr, &writable, &failed, &tv);
  if (rc == SOCKET_ERROR) return -1;
  for (size_t i = 0; i < n; ++i)
    ready[i] = hs[i] != INVALID_SOCKET && (FD_ISSET(hs[i], &writable) || FD_ISSET(hs[i], &failed));
  return rc;
}

bool set_option(Handle h, Option option, int value) {
  const int level = option == Option::kMulticastTtl ? IPPROTO_IP : SOL_SOCKET;
  const int name = option == Option::kReuseAddress ? SO_REUSEADDR
                   : option == Option::kBroadcast  ? SO_BROADCAST
                                                   : IP_MULTICAST_TTL;
  return setsockopt(h, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

bool set_receive_timeout_us(Handle h, int64_t us) {
  // Windows takes the time-out in whole milliseconds (rounded); 0 means none.
  DWORD ms = 0;
  if (us > 0) {
    ms = static_cast<DWORD>((us + 500) / 1000);
    if (ms == 0) ms = 1;  // zero would mean "no time-out"
  }
  return setsockopt(h, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) == 0;
}

bool join_group(Handle h, uint32_t group) {
  ip_mreq mreq{};
  mreq.imr_multiaddr.s_addr = htonl(group);
  mreq.imr_interface.s_addr = htonl(INADDR_ANY);
  return setsockopt(h, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&mreq), sizeof mreq) == 0;
}

}  // namespace corvana::platform::shim

// Windows: TCP connections and connection checks with non-blocking Winsock.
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

#include "platform/tcp.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/platform.hpp"
#include "platform/socket_budget.hpp"
#include "platform/windows/sockets_win.hpp"

namespace corvana::platform {
namespace {

using win::Clock;
using win::deadline_after;
using win::int_to_socket;
using win::Ready;
using win::socket_to_int;
using win::wait_socket;
using win::Attempt;
using win::finished_connect;
using win::start_connect;

// Waits until at least one of the pending connects (at most FD_SETSIZE)
// finishes: > 0 when select() reported some (their `ready` entries set),
// 0 for a time-out or a stop, -1 on failure.
int wait_connects(const SOCKET* socks, size_t n, bool* ready, Clock::time_point deadline) {
  return win::wait_sliced(deadline, [&](int ms) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    for (size_t i = 0; i < n; ++i) {
      if (socks[i] == INVALID_SOCKET) continue;
      FD_SET(socks[i], &writable);
      FD_SET(socks[i], &failed);
    }
    if (writable.fd_count == 0) return -1;
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    const int rc = select(0, nullptr, &writable, &failed, &tv);
    if (rc == SOCKET_ERROR) return -1;
    for (size_t i = 0; i < n; ++i)
      ready[i] = socks[i] != INVALID_SOCKET && (FD_ISSET(socks[i], &writable) || FD_ISSET(socks[i], &failed));
    return rc;
  });
}

// One connect to its end: established, refused, failed, or nothing within
// the deadline (kPending).
Attempt connect_until(SOCKET s, uint32_t addr, uint16_t port, double timeout_s) {
  const auto deadline = deadline_after(timeout_s);
  const Attempt a = start_connect(s, addr, port, timeout_s);
  if (a != Attempt::kPending) return a;
  bool ready = false;
  const int rc = wait_connects(&s, 1, &ready, deadline);
  if (rc == 0) return Attempt::kPending;
  if (rc < 0 || !ready) return Attempt::kFailed;
  return finished_connect(s);
}

}  // namespace

namespace win {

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

Attempt start_connect(SOCKET s, uint32_t addr, uint16_t port, double timeout_s) {
  set_syn_retransmissions(s, timeout_s);
  const sockaddr_in sa = ipv4_address(addr, port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return Attempt::kEstablished;
  const int err = WSAGetLastError();
  if (err == WSAEWOULDBLOCK) return Attempt::kPending;
  return err == WSAECONNREFUSED ? Attempt::kRefused : Attempt::kFailed;
}

Attempt finished_connect(SOCKET s) {
  int err = 0;
  int len = sizeof err;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) return Attempt::kFailed;
  return err == 0 ? Attempt::kEstablished : err == WSAECONNREFUSED ? Attempt::kRefused : Attempt::kFailed;
}

}  // namespace win

std::unique_ptr<TcpConnection> TcpConnection::connect(uint32_t addr, uint16_t port, double timeout_s) {
  win::BudgetSocket sock(SOCK_STREAM, IPPROTO_TCP);
  if (sock.get() == INVALID_SOCKET) return nullptr;
  if (connect_until(sock.get(), addr, port, timeout_s) != Attempt::kEstablished) return nullptr;
  return std::unique_ptr<TcpConnection>(new TcpConnection(socket_to_int(sock.release())));
}

TcpConnection::~TcpConnection() { win::close_budget_socket(int_to_socket(fd_)); }

IoStatus TcpConnection::send_all(std::string_view data, double timeout_s) {
  const SOCKET s = int_to_socket(fd_);
  const auto deadline = deadline_after(timeout_s);
  while (!data.empty()) {
    // Winsock raises no signal on a reset connection.
    const int chunk = data.size() > (1u << 30) ? (1 << 30) : static_cast<int>(data.size());
    const int n = ::send(s, data.data(), chunk, 0);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      const Ready r = wait_socket(s, POLLOUT, deadline);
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
  const SOCKET s = int_to_socket(fd_);
  const auto deadline = deadline_after(timeout_s);
  const int want = max > (1u << 30) ? (1 << 30) : static_cast<int>(max);
  const size_t old = out->size();
  out->resize(old + static_cast<size_t>(want));
  for (;;) {
    const int n = ::recv(s, out->data() + old, want, 0);
    if (n > 0) {
      out->resize(old + static_cast<size_t>(n));
      return IoStatus::kOk;
    }
    if (n == 0) {
      out->resize(old);
      return IoStatus::kClosed;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) break;
    const Ready r = wait_socket(s, POLLIN, deadline);
    if (r == Ready::kTimeout) {
      out->resize(old);
      return IoStatus::kTimeout;
    }
    if (r == Ready::kError) break;
  }
  out->resize(old);
  return IoStatus::kError;
}

ConnectResult tcp_connect_check(uint32_t addr, uint16_t port, double timeout_s) {
  // A check that finds no socket waits for one: a port is never called closed
  // for want of a socket.
  win::BudgetSocket sock(SOCK_STREAM, IPPROTO_TCP);
  if (sock.get() == INVALID_SOCKET) return ConnectResult::kError;
  switch (connect_until(sock.get(), addr, port, timeout_s)) {
    case Attempt::kEstablished: return ConnectResult::kEstablished;
    case Attempt::kRefused: return ConnectResult::kRefused;
    case Attempt::kPending: return ConnectResult::kTimeout;
    default: return ConnectResult::kError;
  }
}

bool tcp_connect_any(uint32_t addr, const std::vector<uint16_t>& ports, double timeout_s) {
  // Every attempt's socket is taken from the budget at once (taking them one
  // by one could leave checks holding part of what they need, each waiting
  // for the others). A check that cannot have them waits; it never counts a
  // host as dead for want of a socket. More ports than one select() can watch
  // are tried in groups, one after another, each with the time-out.
  if (ports.empty() || !internal::take_sockets(ports.size())) return false;
  bool established = false;
  for (size_t first = 0; first < ports.size() && !established; first += FD_SETSIZE) {
    const size_t n = std::min<size_t>(FD_SETSIZE, ports.size() - first);
    const auto deadline = deadline_after(timeout_s);
    std::vector<SOCKET> socks(n, INVALID_SOCKET);
    size_t pending = 0;
    for (size_t i = 0; i < n && !established; ++i) {
      const SOCKET s = win::open_ipv4_socket(SOCK_STREAM, IPPROTO_TCP);
      if (s == INVALID_SOCKET) continue;
      const Attempt a = start_connect(s, addr, ports[first + i], timeout_s);
      if (a == Attempt::kPending) {
        socks[i] = s;
        ++pending;
        continue;
      }
      established = a == Attempt::kEstablished;
      closesocket(s);
    }
    std::unique_ptr<bool[]> ready(new bool[n]());
    while (!established && pending > 0) {
      const int rc = wait_connects(socks.data(), n, ready.get(), deadline);
      if (rc <= 0) break;
      for (size_t i = 0; i < n; ++i) {
        if (socks[i] == INVALID_SOCKET || !ready[i]) continue;
        if (finished_connect(socks[i]) == Attempt::kEstablished) established = true;
        closesocket(socks[i]);
        socks[i] = INVALID_SOCKET;
        --pending;
      }
    }
    for (SOCKET s : socks)
      if (s != INVALID_SOCKET) closesocket(s);
  }
  internal::give_sockets(ports.size());
  return established;
}

}  // namespace corvana::platform

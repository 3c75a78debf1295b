// Windows: Winsock start-up, the socket budget's size, budgeted sockets and
// the waits on them.
#include "platform/windows/sockets_win.hpp"

#include <windows.h>

#include <thread>

#include "platform/platform.hpp"
#include "platform/socket_budget.hpp"

namespace corvana::platform {
namespace {

// Windows has no per-process limit of open sockets to raise (a socket is a
// kernel handle, and a process may hold millions). What runs out first is
// the ephemeral port range (16,384 ports by default, each held for a while
// in TIME_WAIT after a check closes its connection) and non-paged memory. The
// budget is therefore the largest one the shared sizing gives (4096), as on
// a Linux system with a large open-file limit; the notional limit below is
// what that sizing needs for it.
constexpr long kNotionalLimit = 4096 + 128;

bool out_of_sockets(int err) { return err == WSAENOBUFS || err == WSAEMFILE; }

}  // namespace

namespace internal {

size_t system_socket_budget() { return budget_for_limit(kNotionalLimit); }

}  // namespace internal

long raise_open_file_limit() {
  internal::set_socket_budget(internal::budget_for_limit(kNotionalLimit));
  return kNotionalLimit;
}

namespace win {

bool winsock_ready() {
  static const bool ready = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

sockaddr_in ipv4_address(uint32_t addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(addr);
  return sa;
}

SOCKET open_ipv4_socket(int type, int protocol) {
  if (!winsock_ready()) return INVALID_SOCKET;
  const WaitLimits limits = current_wait_limits();
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    // Not inherited: a program that Corvana starts never holds a probe's socket.
    const SOCKET s = WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s != INVALID_SOCKET) {
      u_long on = 1;
      if (ioctlsocket(s, FIONBIO, &on) == 0) return s;
      closesocket(s);
      return INVALID_SOCKET;
    }
    if (!out_of_sockets(WSAGetLastError()) || limits.ended()) return INVALID_SOCKET;
    // The system is short of buffer space or handles: wait for some to be freed.
    std::this_thread::sleep_until(limits.cap(Clock::now() + pause));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

BudgetSocket::BudgetSocket(int type, int protocol) {
  if (!internal::take_sockets(1)) return;
  slot_ = true;
  s_ = open_ipv4_socket(type, protocol);
}

BudgetSocket::~BudgetSocket() {
  if (s_ != INVALID_SOCKET) closesocket(s_);
  if (slot_) internal::give_sockets(1);
}

void close_budget_socket(SOCKET s) {
  if (s == INVALID_SOCKET) return;
  closesocket(s);
  internal::give_sockets(1);
}

Clock::time_point deadline_after(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  if (seconds > 1e7) seconds = 1e7;  // about four months: far beyond any probe
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int poll_until(WSAPOLLFD* fds, ULONG n, Clock::time_point deadline) {
  return wait_sliced(deadline, [&](int ms) {
    const int rc = WSAPoll(fds, n, ms);
    return rc == SOCKET_ERROR ? -1 : rc;
  });
}

Ready wait_socket(SOCKET s, short events, Clock::time_point deadline) {
  WSAPOLLFD p{};
  p.fd = s;
  p.events = events;
  const int rc = poll_until(&p, 1, deadline);
  return rc > 0 ? Ready::kReady : rc == 0 ? Ready::kTimeout : Ready::kError;
}

}  // namespace win
}  // namespace corvana::platform

// Winsock for this folder: the start-up, IPv4 socket addresses, sockets drawn
// from the process's socket budget (platform.hpp), and waits on sockets that
// keep to the calling thread's wait limits. Internal to the Windows form of
// the platform layer.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/platform.hpp"

namespace corvana::platform::win {

using Clock = std::chrono::steady_clock;

// Starts Winsock (version 2.2) once for the whole process, whichever thread
// asks first; false when it cannot be started. Never cleaned up: sockets live
// until the process ends.
bool winsock_ready();

// The classes of the shared headers keep a socket in an int. A SOCKET is a
// kernel handle, and Windows keeps handles within 32 bits (so that 32-bit and
// 64-bit processes can share them), so the value survives the round trip;
// INVALID_SOCKET becomes -1 and back.
inline int socket_to_int(SOCKET s) { return static_cast<int>(static_cast<intptr_t>(s)); }
inline SOCKET int_to_socket(int fd) { return static_cast<SOCKET>(static_cast<intptr_t>(fd)); }

// addr and port in host order.
sockaddr_in ipv4_address(uint32_t addr, uint16_t port);

// A non-inheritable, non-blocking IPv4 socket for a caller that holds a
// budget slot for it. While the system has no buffer space or handle to spare
// it waits and tries again; INVALID_SOCKET when the wait limits end first or
// the system refuses for another reason.
SOCKET open_ipv4_socket(int type, int protocol);

// One budgeted socket: taken from the budget and opened, closed and given
// back when destroyed. get() is INVALID_SOCKET when it could not be had.
class BudgetSocket {
 public:
  BudgetSocket(int type, int protocol);
  ~BudgetSocket();
  BudgetSocket(const BudgetSocket&) = delete;
  BudgetSocket& operator=(const BudgetSocket&) = delete;
  SOCKET get() const { return s_; }
  // Hands the socket and its budget slot to the caller, who must close it
  // with close_budget_socket.
  SOCKET release() {
    const SOCKET s = s_;
    s_ = INVALID_SOCKET;
    slot_ = false;
    return s;
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
  bool slot_ = false;
};

// Closes a socket that BudgetSocket::release handed out and gives its slot back.
void close_budget_socket(SOCKET s);

Clock::time_point deadline_after(double seconds);

// A wait of `left` in whole milliseconds, rounded up, so that a wait never
// ends early by a fraction of a millisecond (and a wait of less than one is no
// busy loop of zero-length waits).
inline int wait_ms(Clock::duration left) {
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1 << 30));
}

// Runs wait(ms) in slices until it reports something or the deadline (capped
// by the thread's wait limits) passes; with a stop to look at, a slice is at
// most 50 ms. wait gives > 0 when something is ready, 0 for nothing yet, < 0
// for a failure. The result: > 0 ready, 0 time-out or stop, -1 failure.
template <class Wait>
int wait_sliced(Clock::time_point deadline, Wait wait) {
  const WaitLimits limits = current_wait_limits();
  deadline = limits.cap(deadline);
  for (;;) {
    if (limits.stop && limits.stop->load(std::memory_order_relaxed)) return 0;
    const auto now = Clock::now();
    const auto until = limits.stop ? std::min(deadline, now + std::chrono::milliseconds(50)) : deadline;
    const int rc = wait(wait_ms(until - now));
    if (rc > 0) return rc;
    if (rc < 0) return -1;
    if (Clock::now() >= deadline) return 0;
  }
}

// WSAPoll on the sockets until one reports an event or the deadline passes:
// the number of ready sockets, 0 for a time-out or a stop, -1 on failure.
int poll_until(WSAPOLLFD* fds, ULONG n, Clock::time_point deadline);

enum class Ready { kReady, kTimeout, kError };

// A non-blocking connect (tcp_win.cpp): its SYN retransmissions fitted to the
// time-out, then started; a started one's outcome read once select() reports
// it (in its writable or exception set).
enum class Attempt { kEstablished, kPending, kRefused, kFailed };
Attempt start_connect(SOCKET s, uint32_t addr, uint16_t port, double timeout_s);
Attempt finished_connect(SOCKET s);

// Waits until s reports one of events (or an error or hang-up, which the next
// call on the socket then reports) or the deadline passes.
Ready wait_socket(SOCKET s, short events, Clock::time_point deadline);

}  // namespace corvana::platform::win

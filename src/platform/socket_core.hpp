// The socket algorithms of the platform layer, written once over the
// per-system shim (socket_shim.hpp): deadlines, the wait loop that keeps to
// the calling thread's wait limits, budgeted sockets, connect-then-wait, the
// TCP connection checks and the receive time-out's form. posix/ and windows/
// differ only in the shim.
//
// Internal to the platform layer. Nothing here throws; any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/socket_shim.hpp"
#include "platform/wait_limits.hpp"

namespace corvana::platform::internal {

using Clock = std::chrono::steady_clock;
using shim::Attempt;
using shim::Handle;
using shim::kNoHandle;

// The longest time-out a caller can give (about four months, far beyond any
// probe) and the longest single wait handed to the system (about 12 days,
// well inside the int of milliseconds that poll, epoll_wait and WSAPoll take).
inline constexpr double kLongestTimeoutS = 1e7;
inline constexpr int kLongestWaitMs = 1 << 30;

// The time `seconds` from now: now for a time-out that is not a positive
// number (zero, negative, NaN), at most kLongestTimeoutS ahead (also for an
// infinite one).
Clock::time_point deadline_after(double seconds);

// A wait of `left` in whole milliseconds for the system's wait calls, rounded
// up, so that a wait never ends early by a fraction of a millisecond (and a
// wait of less than one is no busy loop of zero-length waits); 0 for a time
// that has passed, at most kLongestWaitMs (a longer wait is taken in turns).
int wait_ms(Clock::duration left);

// Runs wait(ms) in turns until it reports something or the deadline (capped
// by the thread's wait limits) passes; with a stop to look at, a turn is at
// most 50 ms. wait gives > 0 when something is ready, 0 for nothing yet (also
// after a signal), < 0 for a failure. The result: > 0 ready, 0 time-out or
// stop, -1 failure.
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

enum class Ready { kReady, kTimeout, kError };

// Waits until the socket reports one of the system's poll events (or an error
// or hang-up, which the next call on the socket then reports) or the deadline
// passes.
Ready wait_socket(Handle h, short events, Clock::time_point deadline);

// An IPv4 socket (shim::open_socket) for a caller that holds a budget slot
// for it. While the process or the system has none to spare it waits and
// tries again; kNoHandle when the wait limits end first or the system refuses
// for another reason.
Handle open_ipv4_socket(int type, int protocol);

// One budgeted socket: taken from the budget (socket_budget.hpp) and opened,
// closed and given back when destroyed. get() is kNoHandle when it could not
// be had.
class BudgetSocket {
 public:
  BudgetSocket(int type, int protocol);
  ~BudgetSocket();
  BudgetSocket(const BudgetSocket&) = delete;
  BudgetSocket& operator=(const BudgetSocket&) = delete;
  Handle get() const { return h_; }
  // Hands the socket and its budget slot to the caller, who must close it
  // with close_budget_socket.
  Handle release() {
    const Handle h = h_;
    h_ = kNoHandle;
    slot_ = false;
    return h;
  }

 private:
  Handle h_ = kNoHandle;
  bool slot_ = false;
};

// Closes a socket that BudgetSocket::release handed out and gives its slot back.
void close_budget_socket(Handle h);

// One connect of a non-blocking socket to its end: established, refused,
// failed, or nothing within the time-out (kPending; also after a stop).
Attempt connect_until(Handle h, uint32_t addr, uint16_t port, double timeout_s);

// The receive time-out `seconds` in microseconds for shim::set_receive_timeout_us:
// 0 (none) for a time-out that is not a positive number, at least 1 (zero
// would mean none), at most about 46 days (what Windows can take).
int64_t receive_timeout_us(double seconds);

}  // namespace corvana::platform::internal

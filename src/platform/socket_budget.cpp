// The socket budget and the per-thread wait limits: portable C++ that both
// the posix/ and the windows/ forms compile.
#include "platform/socket_budget.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/platform.hpp"

namespace corvana::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for a socket looks at its stop.
constexpr auto kStopSlice = std::chrono::milliseconds(50);

thread_local WaitLimits t_limits;

struct Budget {
  std::mutex mu;
  std::condition_variable cv;
  size_t capacity = internal::system_socket_budget();  // guarded by mu
  size_t in_use = 0;                                   // guarded by mu
};

Budget& budget() {
  static auto* b = new Budget;  // left alive for detached threads at exit
  return *b;
}

}  // namespace

bool WaitLimits::ended() const {
  return (stop && stop->load(std::memory_order_relaxed)) ||
         (not_after != Clock::time_point::max() && Clock::now() >= not_after);
}

WaitLimits current_wait_limits() { return t_limits; }

WaitScope::WaitScope(WaitLimits limits) : previous_(t_limits) { t_limits = limits; }

WaitScope::~WaitScope() { t_limits = previous_; }

size_t socket_budget() {
  Budget& b = budget();
  std::lock_guard<std::mutex> lock(b.mu);
  return b.capacity;
}

namespace internal {

// Descriptors left outside the budget: standard streams, the database, the
// listeners, the ICMP socket, the window's own.
size_t budget_for_limit(long soft_limit) {
  constexpr long kSmallest = 16;  // a liveness check opens ten at once
  constexpr long kLargest = 4096;
  const long reserve = soft_limit >= 512 ? 128 : soft_limit / 4;
  return static_cast<size_t>(std::clamp(soft_limit - reserve, kSmallest, kLargest));
}

void set_socket_budget(size_t capacity) {
  Budget& b = budget();
  std::lock_guard<std::mutex> lock(b.mu);
  b.capacity = capacity;
  b.cv.notify_all();
}

bool take_sockets(size_t n) {
  const WaitLimits limits = t_limits;
  Budget& b = budget();
  std::unique_lock<std::mutex> lock(b.mu);
  for (;;) {
    const size_t cap = std::max(b.capacity, n);  // a request larger than the budget waits for all of it
    if (b.in_use + n <= cap) break;
    if (limits.ended()) return false;
    b.cv.wait_until(lock, limits.cap(Clock::now() + kStopSlice));
  }
  b.in_use += n;
  return true;
}

bool try_take_sockets(size_t n) {
  Budget& b = budget();
  std::lock_guard<std::mutex> lock(b.mu);
  if (b.in_use + n > std::max(b.capacity, n)) return false;
  b.in_use += n;
  return true;
}

void give_sockets(size_t n) {
  Budget& b = budget();
  std::lock_guard<std::mutex> lock(b.mu);
  b.in_use -= std::min(n, b.in_use);
  b.cv.notify_all();
}

}  // namespace internal
}  // namespace corvana::platform

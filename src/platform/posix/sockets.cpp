#include "platform/posix/sockets.hpp"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/platform.hpp"

namespace corvana::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks at its stop.
constexpr auto kStopSlice = std::chrono::milliseconds(50);

thread_local WaitLimits t_limits;

// Descriptors left outside the budget: standard streams, the database, the
// listeners, the ICMP socket, the window's own.
size_t budget_for(long soft_limit) {
  constexpr long kSmallest = 16;  // a liveness check opens ten at once
  constexpr long kLargest = 4096;
  const long reserve = soft_limit >= 512 ? 128 : soft_limit / 4;
  return static_cast<size_t>(std::clamp(soft_limit - reserve, kSmallest, kLargest));
}

long soft_open_file_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 4096 + 128;
  return static_cast<long>(std::min<rlim_t>(rl.rlim_cur, 1 << 20));
}

struct Budget {
  std::mutex mu;
  std::condition_variable cv;
  size_t capacity = budget_for(soft_open_file_limit());  // guarded by mu
  size_t in_use = 0;                                      // guarded by mu
};

Budget& budget() {
  static auto* b = new Budget;  // left alive for detached threads at exit
  return *b;
}

bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

}  // namespace

bool WaitLimits::ended() const {
  return (stop && stop->load(std::memory_order_relaxed)) || (not_after != Clock::time_point::max() && Clock::now() >= not_after);
}

WaitLimits current_wait_limits() { return t_limits; }

WaitScope::WaitScope(WaitLimits limits) : previous_(t_limits) { t_limits = limits; }

WaitScope::~WaitScope() { t_limits = previous_; }

long raise_open_file_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
  const long soft = soft_open_file_limit();
  Budget& b = budget();
  std::lock_guard<std::mutex> lock(b.mu);
  b.capacity = budget_for(soft);
  b.cv.notify_all();
  return soft;
}

size_t socket_budget() {
  Budget& b = budget();
  std::lock_guard<std::mutex> lock(b.mu);
  return b.capacity;
}

namespace posix {

sockaddr_in ipv4_address(uint32_t addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(addr);
  return sa;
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

void give_sockets(size_t n) {
  Budget& b = budget();
  std::lock_guard<std::mutex> lock(b.mu);
  b.in_use -= std::min(n, b.in_use);
  b.cv.notify_all();
}

int open_ipv4_socket(int type, int protocol) {
  const WaitLimits limits = t_limits;
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (fd >= 0) return fd;
    if (!out_of_descriptors(errno) || limits.ended()) return -1;
    // Another part of the process (or another program) holds the descriptors:
    // wait for one to be closed.
    std::this_thread::sleep_until(limits.cap(Clock::now() + pause));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

BudgetSocket::BudgetSocket(int type, int protocol) {
  if (!take_sockets(1)) return;
  slot_ = true;
  fd_ = open_ipv4_socket(type, protocol);
}

BudgetSocket::~BudgetSocket() {
  if (fd_ >= 0) ::close(fd_);
  if (slot_) give_sockets(1);
}

void close_budget_socket(int fd) {
  if (fd < 0) return;
  ::close(fd);
  give_sockets(1);
}

}  // namespace posix
}  // namespace corvana::platform

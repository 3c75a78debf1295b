// Waiting on sockets with poll until a deadline: shared by the TCP, TLS and
// UDP query code of this folder. Every wait keeps to the calling thread's
// wait limits (platform.hpp): it ends by their time limit and soon after their
// stop, as a time-out.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/platform.hpp"

namespace corvana::platform::posix {

using Clock = std::chrono::steady_clock;

inline Clock::time_point deadline_after(double seconds) {
  if (seconds < 0) seconds = 0;
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A wait of `left` in whole milliseconds for poll or epoll_wait, rounded up,
// so that a wait never ends early by a fraction of a millisecond (and a wait
// of less than one is no busy loop of zero-length polls).
inline int wait_ms(Clock::duration left) {
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Polls the descriptors until one reports an event or the deadline (capped by
// the thread's wait limits) passes: the number of ready descriptors, 0 for a
// time-out or a stop, -1 when poll fails.
inline int poll_until(pollfd* fds, nfds_t n, Clock::time_point deadline) {
  const WaitLimits limits = current_wait_limits();
  deadline = limits.cap(deadline);
  for (;;) {
    if (limits.stop && limits.stop->load(std::memory_order_relaxed)) return 0;
    const auto now = Clock::now();
    // With a stop to look at, wait in slices.
    const auto until = limits.stop ? std::min(deadline, now + std::chrono::milliseconds(50)) : deadline;
    const int rc = ::poll(fds, n, wait_ms(until - now));
    if (rc > 0) return rc;
    if (rc == 0) {
      if (Clock::now() >= deadline) return 0;
      continue;
    }
    if (errno != EINTR) return -1;
  }
}

enum class Ready { kReady, kTimeout, kError };

// Waits until fd reports one of events (or an error or hang-up, which the next
// call on the socket then reports) or the deadline passes.
inline Ready wait_fd(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  const int rc = poll_until(&p, 1, deadline);
  return rc > 0 ? Ready::kReady : rc == 0 ? Ready::kTimeout : Ready::kError;
}

}  // namespace corvana::platform::posix
